// The fixed values of the Deck protocol that are ours to choose and that the
// phone app must use as they stand here: change one and no phone can pair,
// sign in or open a frame any more. The test phone reads them from a file
// generated from this header at build time, so keep each on one line in the
// form `inline constexpr <type> kName = <value>;`.
#pragma once

namespace deck {

// The protocol version, sent in hello and in the pairing URI.
inline constexpr int kProtocol = 2;

// The direction marks mixed into every sealed frame's MAC: the PC seals its
// frames with kPcMark and expects kPhoneMark on the phone's; the phone does
// the mirror image.
inline constexpr char kPcMark = 'P';
inline constexpr char kPhoneMark = 'M';

// The labels that keep the keyed-hash uses of pairing and sign-in apart
// (each is followed by the nonce and the phone's cnonce).
inline constexpr char kPairMaskLabel[] = "mask";
inline constexpr char kServerProofLabel[] = "srv";
inline constexpr char kAuthLabel[] = "auth";
inline constexpr char kSessionLabel[] = "session";

// The label of the relay id: SHA-256 of it and the relay secret; the relay
// service derives the id with the same text.
inline constexpr char kRelayIdLabel[] = "korvel-relayid";

} // namespace deck
