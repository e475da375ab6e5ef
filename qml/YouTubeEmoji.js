// YouTube's emoji shortcodes (":hand-pink-waving:") in chat text, turned
// into styled-text markup: a picture from YouTube's picture server where the
// shortcode has one, else a Unicode emoji or a short styled text, else the
// shortcode itself, small and faded. The text handed in is already escaped.
.pragma library
.import "YouTubeEmojiImages.js" as Pictures

// Shortcode -> picture address on YouTube's picture server, in YouTube's
// order; made by the build from res/youtube-emoji.json, holding only the
// shortcodes whose address is known.
var images = Pictures.images

// Shortcodes without a picture: shortcode -> replacement markup.
var map = {
    "ytg": "🎮",
    "text-green-gg": "<font color='#3ddc84'><b>GG</b></font>",
    "person-turquoise-waving": "🙋",
    "goat-turqouise-white-horns": "🐐",
    "awesome": "😎",
    "gar": "🦖",
    "jakepeter": "🙂",
    "wormOrangeGreen": "🪱",
    "wormRedBlue": "🪱",
    "wormYellowRed": "🪱",
}

// A colon, a name of 2 to 40 name characters, a colon; matches do not
// overlap, so ":yt:oops:" is one shortcode followed by "oops:".
var shortcode = /:([A-Za-z0-9_-]{2,40}):/g

function has(table, name) {
    return Object.prototype.hasOwnProperty.call(table, name)
}

// `s` with every shortcode replaced; pictures are shown at `size` card
// pixels (20 when absent or 0) and requested at twice that size, so that
// they stay sharp on a card scaled up.
function render(s, size) {
    const px = size ? size : 20
    return String(s).replace(shortcode, function (match, name) {
        if (has(images, name))
            return "<img src='" + images[name] + "=w" + (2 * px) + "-h" + (2 * px)
                    + "' width='" + px + "' height='" + px + "'>"
        if (has(map, name))
            return map[name]
        // Qt's styled text has no <small>: size 2 is the smaller font.
        return "<font color='#8b97a5' size='2'>" + match + "</font>"
    })
}
