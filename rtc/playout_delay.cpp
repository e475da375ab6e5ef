#include "rtc/playout_delay.h"

namespace rtc::detail {

namespace {

struct PlayoutDelay {
    GstRTPHeaderExtension parent;
    int minimum;
    int maximum;
};

struct PlayoutDelayClass {
    GstRTPHeaderExtensionClass parent;
};

GType playoutDelayType();

PlayoutDelay* asDelay(GstRTPHeaderExtension* ext)
{
    return reinterpret_cast<PlayoutDelay*>(G_TYPE_CHECK_INSTANCE_CAST(ext, playoutDelayType(), PlayoutDelay));
}

GstRTPHeaderExtensionFlags supportedFlags(GstRTPHeaderExtension*)
{
    return GstRTPHeaderExtensionFlags(GST_RTP_HEADER_EXTENSION_ONE_BYTE | GST_RTP_HEADER_EXTENSION_TWO_BYTE);
}

gsize maxSize(GstRTPHeaderExtension*, GstBuffer const*)
{
    return 3;
}

// 12 bits of minimum, then 12 bits of maximum.
gssize write(GstRTPHeaderExtension* ext, GstBuffer const*, GstRTPHeaderExtensionFlags, GstBuffer*, guint8* data,
             gsize size)
{
    if (size < 3)
        return -1;
    PlayoutDelay const* d = asDelay(ext);
    unsigned const minimum = static_cast<unsigned>(d->minimum) & 0xfff;
    unsigned const maximum = static_cast<unsigned>(d->maximum) & 0xfff;
    data[0] = static_cast<guint8>(minimum >> 4);
    data[1] = static_cast<guint8>(((minimum & 0xf) << 4) | (maximum >> 8));
    data[2] = static_cast<guint8>(maximum & 0xff);
    return 3;
}

gboolean read(GstRTPHeaderExtension*, GstRTPHeaderExtensionFlags, guint8 const*, gsize, GstBuffer*)
{
    return TRUE; // a sender's extension: what arrives means nothing here
}

void classInit(gpointer klass, gpointer)
{
    auto* ext = GST_RTP_HEADER_EXTENSION_CLASS(klass);
    ext->get_supported_flags = supportedFlags;
    ext->get_max_size = maxSize;
    ext->write = write;
    ext->read = read;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Playout delay", GST_RTP_HDREXT_ELEMENT_CLASS,
                                          "Writes the playout-delay RTP header extension", "KORVEL");
    gst_rtp_header_extension_class_set_uri(ext, kPlayoutDelayUri);
}

GType playoutDelayType()
{
    static GType const type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(PlayoutDelayClass);
        info.class_init = classInit;
        info.instance_size = sizeof(PlayoutDelay);
        return g_type_register_static(GST_TYPE_RTP_HEADER_EXTENSION, "KorvelRtpHeaderExtPlayoutDelay", &info,
                                      GTypeFlags(0));
    }();
    return type;
}

} // namespace

GstRTPHeaderExtension* makePlayoutDelay(int id, int minimum, int maximum)
{
    auto* ext = GST_RTP_HEADER_EXTENSION(g_object_new(playoutDelayType(), nullptr));
    gst_object_ref_sink(ext);
    asDelay(ext)->minimum = minimum;
    asDelay(ext)->maximum = maximum;
    gst_rtp_header_extension_set_id(ext, static_cast<guint>(id));
    return ext;
}

} // namespace rtc::detail
