#!/usr/bin/env python3
"""Draws the app's two pictures as SVG: the start page's logo and its background.

The art is geometry computed here (a shield over a lattice, a field of glowing nodes), so the files
can be regenerated and reviewed as text:
    scripts/make-app-art.py src/app/resources
"""
import math
import random
import sys
from pathlib import Path

NAVY = "#070B14"
CYAN = "#22D3EE"
VIOLET = "#8B5CF6"


def logo() -> str:
    # A shield outline with a hexagonal lattice inside and a keyhole: the browser's mark.
    w, h = 256, 256
    cx, cy = w / 2, h / 2
    shield = (
        f"M{cx} 20 L{cx + 84} 52 L{cx + 84} 120 "
        f"C{cx + 84} 176 {cx + 44} 214 {cx} 236 "
        f"C{cx - 44} 214 {cx - 84} 176 {cx - 84} 120 L{cx - 84} 52 Z"
    )
    hexes = []
    r = 16
    for row in range(-3, 4):
        for col in range(-3, 4):
            x = cx + col * r * 1.75 + (r * 0.875 if row % 2 else 0)
            y = cy - 6 + row * r * 1.5
            if abs(x - cx) > 66 or y < 48 or y > 200 or (abs(x - cx) > 30 and y > 170):
                continue
            pts = " ".join(
                f"{x + r * 0.9 * math.cos(math.radians(60 * k + 30)):.1f},"
                f"{y + r * 0.9 * math.sin(math.radians(60 * k + 30)):.1f}"
                for k in range(6)
            )
            hexes.append(f'<polygon points="{pts}"/>')
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">
  <defs>
    <linearGradient id="edge" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="{CYAN}"/>
      <stop offset="1" stop-color="{VIOLET}"/>
    </linearGradient>
    <clipPath id="inside"><path d="{shield}"/></clipPath>
  </defs>
  <path d="{shield}" fill="{NAVY}" fill-opacity="0.85"/>
  <g clip-path="url(#inside)" fill="none" stroke="{CYAN}" stroke-opacity="0.28" stroke-width="1.5">
    {"".join(hexes)}
  </g>
  <path d="{shield}" fill="none" stroke="url(#edge)" stroke-width="8" stroke-linejoin="round"/>
  <circle cx="{cx}" cy="{cy - 8}" r="22" fill="url(#edge)"/>
  <path d="M{cx - 10} {cy + 6} L{cx + 10} {cy + 6} L{cx + 6} {cy + 54} L{cx - 6} {cy + 54} Z" fill="url(#edge)"/>
  <circle cx="{cx}" cy="{cy - 8}" r="8" fill="{NAVY}"/>
</svg>
"""


def background() -> str:
    # A dark field with two soft glows and a sparse constellation of linked nodes.
    w, h = 1600, 1000
    rng = random.Random(20251214)
    nodes = [(rng.uniform(0, w), rng.uniform(0, h)) for _ in range(70)]
    links = []
    for i, (x1, y1) in enumerate(nodes):
        for x2, y2 in nodes[i + 1 :]:
            d = math.hypot(x2 - x1, y2 - y1)
            if d < 170:
                links.append(
                    f'<line x1="{x1:.0f}" y1="{y1:.0f}" x2="{x2:.0f}" y2="{y2:.0f}" '
                    f'stroke-opacity="{0.05 + 0.2 * (1 - d / 170):.2f}"/>'
                )
    dots = "".join(
        f'<circle cx="{x:.0f}" cy="{y:.0f}" r="{rng.uniform(1.2, 3.2):.1f}"/>' for x, y in nodes
    )
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">
  <defs>
    <radialGradient id="glowA" cx="0.22" cy="0.18" r="0.6">
      <stop offset="0" stop-color="{CYAN}" stop-opacity="0.30"/>
      <stop offset="1" stop-color="{CYAN}" stop-opacity="0"/>
    </radialGradient>
    <radialGradient id="glowB" cx="0.82" cy="0.86" r="0.65">
      <stop offset="0" stop-color="{VIOLET}" stop-opacity="0.32"/>
      <stop offset="1" stop-color="{VIOLET}" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <rect width="{w}" height="{h}" fill="{NAVY}"/>
  <rect width="{w}" height="{h}" fill="url(#glowA)"/>
  <rect width="{w}" height="{h}" fill="url(#glowB)"/>
  <g stroke="{CYAN}" stroke-width="1">{"".join(links)}</g>
  <g fill="{CYAN}" fill-opacity="0.55">{dots}</g>
</svg>
"""


def main() -> None:
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    (out / "logo-startpage.svg").write_text(logo())
    (out / "background.svg").write_text(background())


if __name__ == "__main__":
    main()
