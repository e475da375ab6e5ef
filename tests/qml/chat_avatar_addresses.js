.pragma library
// Author picture addresses with the verdicts of the chat card (which also
// shows pictures carried in the record) and of the phone's chat items. Read
// by tst_chatcard.qml and by the Deck's tests, which parse the list between
// the brackets as JSON: keep it JSON.
var cases = [
    {"tag": "youtube host", "address": "https://yt3.ggpht.com/ytc/AIdro_k=s88-c-k-c0x00ffffff-no-rj", "card": true, "phone": true},
    {"tag": "account host", "address": "https://lh3.googleusercontent.com/a/ACg8oc=s64", "card": true, "phone": true},
    {"tag": "200 characters", "address": "https://yt3.ggpht.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "card": true, "phone": true},
    {"tag": "201 characters", "address": "https://yt3.ggpht.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "card": false, "phone": false},
    {"tag": "two digits", "address": "https://yt10.ggpht.com/abc", "card": false, "phone": false},
    {"tag": "no digit", "address": "https://yt.ggpht.com/abc", "card": false, "phone": false},
    {"tag": "no path", "address": "https://yt3.ggpht.com/", "card": false, "phone": false},
    {"tag": "query", "address": "https://yt3.ggpht.com/abc?x=1", "card": false, "phone": false},
    {"tag": "quote", "address": "https://yt3.ggpht.com/abc'", "card": false, "phone": false},
    {"tag": "plain http", "address": "http://yt3.ggpht.com/abc", "card": false, "phone": false},
    {"tag": "host as a prefix", "address": "https://yt3.ggpht.com.tracker.example/abc", "card": false, "phone": false},
    {"tag": "foreign host", "address": "https://tracker.example/p.png", "card": false, "phone": false},
    {"tag": "upper-case host", "address": "https://YT3.ggpht.com/abc", "card": false, "phone": false},
    {"tag": "line feed", "address": "https://yt3.ggpht.com/abc\ndef", "card": false, "phone": false},
    {"tag": "trailing line feed", "address": "https://yt3.ggpht.com/abc\n", "card": false, "phone": false},
    {"tag": "empty", "address": "", "card": false, "phone": false},
    {"tag": "link picture", "address": "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAIAAAAlC+aJAAAAhUlEQVR42u3YsQ2AMAwEQM+X6RmAmjWgpoAmDsHRSR7gr/t3bK2VvgAAAAAAAAAAAAC43XnsT/d3wEv0QYz4Pn2uIaakTzTErPRZBoCO9CkGAAAAAAAAVaI+oHwbXWEPrLDIVtjE3ioAAACDAJ2NbVzRAAAAAAAAAAAAAAAAAAAAAJgDuADezAUSQCEYGgAAAABJRU5ErkJggg==", "card": true, "phone": false},
    {"tag": "jpeg data", "address": "data:image/jpeg;base64,AAAA", "card": false, "phone": false}
]
