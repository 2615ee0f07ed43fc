"""Checks the built site's local links: every relative href and src of every
HTML page must name a file of the site (and an anchor of it, when one is
given). External links are left alone: the build runs without the internet.
    python3 docs/check_links.py docs/_build/html"""
import html.parser
import os
import sys
import urllib.parse


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets, self.anchors = [], set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value:
                self.targets.append(value)
            if name == "id" and value:
                self.anchors.add(value)
            if tag == "a" and name == "name" and value:
                self.anchors.add(value)


def parse(path):
    links = Links()
    with open(path, encoding="utf-8") as handle:
        links.feed(handle.read())
    return links


def broken_links(root):
    pages = {}
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith(".html"):
                path = os.path.normpath(os.path.join(folder, name))
                pages[path] = parse(path)
    broken = []
    for page, links in sorted(pages.items()):
        for target in links.targets:
            parts = urllib.parse.urlsplit(target)
            if parts.scheme or parts.netloc or target.startswith(("mailto:", "javascript:")):
                continue
            path = urllib.parse.unquote(parts.path)
            destination = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if os.path.isdir(destination):
                destination = os.path.join(destination, "index.html")
            if not os.path.exists(destination):
                broken.append(f"{os.path.relpath(page, root)}: {target} (no such file)")
            elif parts.fragment and destination in pages and parts.fragment not in pages[destination].anchors:
                broken.append(f"{os.path.relpath(page, root)}: {target} (no such anchor)")
    return broken


def main(argv):
    root = argv[1] if len(argv) > 1 else "docs/_build/html"
    broken = broken_links(root)
    for line in broken:
        print(f"check_links: {line}", file=sys.stderr)
    if broken:
        print(f"check_links: {len(broken)} broken local link(s) in {root}", file=sys.stderr)
        return 1
    print(f"check_links: every local link of {root} resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
