// Measures of a shown page that a screenshot alone would miss: text cut off (clipped by a box,
// ellipsed, outside the window, or drawn over by another element) and text whose contrast
// against its background is below 3:1.
// Both run inside the page and answer one line per fault. Playwright worker process.
import type { Page } from "@playwright/test";

/**
 * Every visible text that does not show whole: wider than its box where that box clips or
 * ellipses it, reaching past a clipping ancestor, or past the window's edge. Scrolled lists are
 * fine (their rows are reached by scrolling): text inside a scroll container is measured against
 * the container's own box only across the direction it does not scroll, and it is the container
 * that must lie inside the window. An empty field's placeholder must fit the field.
 */
export function clippedTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const faults: string[] = [];
    const width = window.innerWidth;
    const height = window.innerHeight;
    const describe = (element: Element) =>
      `${element.tagName.toLowerCase()}${element.getAttribute("data-testid") ? `[${element.getAttribute("data-testid")}]` : ""}`;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const text = (node.textContent ?? "").trim();
      const element = node.parentElement;
      if (text === "" || element === null) continue;
      const style = getComputedStyle(element);
      if (style.visibility === "hidden" || element.closest("[aria-hidden=true], option, script, style, title")) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const box = range.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      const fault = (why: string) => faults.push(`"${text.slice(0, 48)}" in ${describe(element)}: ${why}`);
      if (style.display !== "inline" && style.overflowX !== "visible" && element.scrollWidth > element.clientWidth + 1) {
        fault(`${element.scrollWidth}px of text in a ${element.clientWidth}px box`);
        continue;
      }
      let clipped = false;
      // What must lie inside the window: the text, or the box that scrolls it into view.
      let shownIn: DOMRect = box;
      for (let ancestor: HTMLElement | null = element; ancestor !== null && !clipped; ancestor = ancestor.parentElement) {
        const s = getComputedStyle(ancestor);
        if (s.overflowX === "visible" && s.overflowY === "visible") continue;
        const scrollsX = s.overflowX === "auto" || s.overflowX === "scroll";
        const scrollsY = s.overflowY === "auto" || s.overflowY === "scroll";
        const a = ancestor.getBoundingClientRect();
        if (!scrollsX && (box.left < a.left - 1 || box.right > a.right + 1)) {
          fault(`cut at the side by ${describe(ancestor)}`);
          clipped = true;
        } else if (!scrollsY && (box.top < a.top - 1 || box.bottom > a.bottom + 1)) {
          fault(`cut at the top or bottom by ${describe(ancestor)}`);
          clipped = true;
        }
        if (scrollsX || scrollsY) {
          shownIn = a;
          break;
        }
      }
      const out = shownIn.right > width + 1 || shownIn.bottom > height + 1 || shownIn.left < -1 || shownIn.top < -1;
      if (!clipped && out) fault("outside the window");
      if (clipped || out) continue;
      // Text scrolled out of its list's view is reached by scrolling, not covered.
      if (box.left < shownIn.left - 1 || box.right > shownIn.right + 1 || box.top < shownIn.top - 1 || box.bottom > shownIn.bottom + 1) continue;
      // Drawn over by another element at either end (a chip over a tempo). A modal or a popover
      // covers what lies under it on purpose.
      const middle = (box.top + box.bottom) / 2;
      for (const x of [box.left + 1, box.right - 1]) {
        const top = document.elementFromPoint(x, middle);
        if (top === null || top === element || element.contains(top) || top.contains(element)) continue;
        if (top.closest("[role=dialog]") || top.querySelector("[role=dialog]")) continue;
        fault(`covered by ${describe(top)}`);
        break;
      }
    }
    // A placeholder is text too: it must fit its empty field.
    const context = document.createElement("canvas").getContext("2d")!;
    for (const field of document.querySelectorAll<HTMLInputElement>("input[placeholder]")) {
      if (field.value !== "" || field.offsetParent === null) continue;
      const s = getComputedStyle(field);
      context.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const room = field.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const needed = context.measureText(field.placeholder).width;
      if (needed > room + 1) faults.push(`placeholder "${field.placeholder.slice(0, 48)}": ${Math.ceil(needed)}px in a ${Math.floor(room)}px field`);
    }
    return faults;
  });
}

/**
 * Every visible text of an enabled element whose colour, after the opacity of its ancestors,
 * has less than `minimum` contrast with the background it is drawn on (the nearest painted
 * backgrounds, composed).
 */
export function lowContrastTexts(page: Page, minimum = 3): Promise<string[]> {
  return page.evaluate((min) => {
    type Rgba = [number, number, number, number];
    const parse = (colour: string): Rgba => {
      const m = colour.match(/rgba?\(([^)]+)\)/);
      if (!m) return [0, 0, 0, 0];
      const parts = m[1]!.split(/[\s,/]+/).filter(Boolean).map(Number);
      return [parts[0]!, parts[1]!, parts[2]!, parts.length > 3 ? parts[3]! : 1];
    };
    const over = (top: Rgba, bottom: Rgba): Rgba => {
      const a = top[3] + bottom[3] * (1 - top[3]);
      if (a === 0) return [0, 0, 0, 0];
      const mix = (i: number) => (top[i]! * top[3] + bottom[i]! * bottom[3] * (1 - top[3])) / a;
      return [mix(0), mix(1), mix(2), a];
    };
    const luminance = ([r, g, b]: Rgba) => {
      const channel = (v: number) => {
        const c = v / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const page: Rgba = parse(getComputedStyle(document.body).backgroundColor);
    const backgroundOf = (element: Element): Rgba => {
      const layers: Rgba[] = [];
      for (let e: Element | null = element; e !== null; e = e.parentElement) {
        const bg = parse(getComputedStyle(e).backgroundColor);
        if (bg[3] > 0) layers.push(bg);
        if (bg[3] >= 1) break;
      }
      let colour: Rgba = page[3] > 0 ? page : [15, 15, 35, 1];
      for (const layer of layers.reverse()) colour = over(layer, colour);
      return colour;
    };
    const opacityOf = (element: Element) => {
      let opacity = 1;
      for (let e: Element | null = element; e !== null; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      return opacity;
    };
    const faults: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const text = (node.textContent ?? "").trim();
      const element = node.parentElement;
      if (text === "" || element === null) continue;
      if (element.closest("[aria-hidden=true], option, script, style, title, :disabled, [aria-disabled=true]")) continue;
      const style = getComputedStyle(element);
      if (style.visibility === "hidden") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const box = range.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const background = backgroundOf(element);
      const colour = parse(style.color);
      const shown = over([colour[0], colour[1], colour[2], colour[3] * opacityOf(element)], background);
      const [hi, lo] = [luminance(shown), luminance(background)].sort((a, b) => b - a);
      const ratio = (hi! + 0.05) / (lo! + 0.05);
      if (ratio < min) faults.push(`"${text.slice(0, 40)}" ${style.color} on ${background.map((v) => Math.round(v)).join(",")}: ${ratio.toFixed(2)}:1`);
    }
    return faults;
  }, minimum);
}
