"""Reads an HTML document with Python's own parser and reports, as JSON, what a results page must
not hold (script elements, event-handler attributes, script or data links) together with every
link, every element's classes and the text, so the tests can compare them with what went in."""

import json
import sys
from html.parser import HTMLParser


class Inspector(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.scripts = 0
        self.handlers = []
        self.unsafe_links = []
        self.links = []
        self.classes = []
        self.text = []

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.scripts += 1
        for name, value in attrs:
            if name.lower().startswith("on"):
                self.handlers.append(name)
            if name.lower() in ("href", "src", "action") and value is not None:
                if value.strip().lower().startswith(("javascript:", "vbscript:", "data:text")):
                    self.unsafe_links.append(value)
                if name.lower() == "href":
                    self.links.append(value)
            if name.lower() == "class" and value is not None:
                self.classes.append(value)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_data(self, data):
        self.text.append(data)


def main():
    with open(sys.argv[1], encoding="utf-8") as document:
        inspector = Inspector()
        inspector.feed(document.read())
        inspector.close()
    json.dump(
        {
            "scripts": inspector.scripts,
            "handlers": inspector.handlers,
            "unsafeLinks": inspector.unsafe_links,
            "links": inspector.links,
            "classes": inspector.classes,
            "text": "".join(inspector.text),
        },
        sys.stdout,
    )


if __name__ == "__main__":
    main()
