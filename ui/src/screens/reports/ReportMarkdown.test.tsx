import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { inEnglishPage } from "../../test/englishPage";
import { installFakeHost } from "../../test/fakeHost";
import { newestReportDates } from "./ReportsPage";
import { ReportMarkdown } from "./ReportMarkdown";
import {
  boundMarkdown,
  MAX_INLINE_MARKS,
  MAX_MARKDOWN_CHARS,
  MAX_MARKDOWN_DEPTH,
} from "./boundMarkdown";

// The deepest nesting of quotes and lists in the rendered report.
function nesting(root: Element): number {
  let deepest = 0;
  const walk = (node: Element, depth: number) => {
    const here = /^(UL|OL|BLOCKQUOTE)$/.test(node.tagName) ? depth + 1 : depth;
    deepest = Math.max(deepest, here);
    for (const child of node.children) walk(child, here);
  };
  walk(root, 0);
  return deepest;
}

afterEach(cleanup);
inEnglishPage();

describe("report Markdown", () => {
  it("keeps raw HTML as text and renders only CommonMark", () => {
    const { container } = render(
      <ReportMarkdown
        markdown={
          "## Today\n\n- one <b>bold</b>\n- two\n\n<script>alert(1)</script>\n\n~~struck~~ | a | b |"
        }
      />,
    );
    expect(container.querySelector("h2")?.textContent).toBe("Today");
    expect(container.querySelectorAll("li")).toHaveLength(2);
    expect(container.querySelector("b")).toBeNull();
    expect(container.querySelector("script")).toBeNull();
    expect(container.textContent).toContain("one <b>bold</b>");
    expect(container.textContent).toContain("<script>alert(1)</script>");
    expect(container.querySelector("del, table")).toBeNull();
  });

  it("opens only http(s) links outside, and never moves the page", async () => {
    const host = installFakeHost({ "plugin:opener|open_url": () => null });
    const { container } = render(
      <ReportMarkdown
        markdown={
          "[web](https://example.org/a) [mail](mailto:a@b.c) [bad](javascript:alert(1)) [rel](notes/x) [frag](#top)"
        }
      />,
    );
    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => a.getAttribute("href"))).toEqual([
      "https://example.org/a",
      "mailto:a@b.c",
      "",
      "notes/x",
      "#top",
    ]);
    const before = location.href;
    for (const a of links) fireEvent.click(a);
    await Promise.resolve();
    expect(location.href).toBe(before);
    expect(host.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.org/a" }]);
  });

  // A model in a repetition loop writes such runs; the renderer nests once per mark, and 2,000
  // of them froze the page for 20 s. Past the bounds the marks show as text.
  it.each([
    ["nested list items", "- ".repeat(2_000) + "end"],
    ["nested quotes", ">".repeat(12_000) + "end"],
    ["nested ordered items", "1. ".repeat(2_000) + "end"],
    ["quotes and items", "> - ".repeat(2_000) + "end"],
    [
      "indented items",
      Array.from({ length: 120 }, (_, i) => " ".repeat(2 * i) + "- item").join("\n") + " end",
    ],
  ])("bounds the nesting of %s and keeps their text", (_, markdown) => {
    const { container } = render(<ReportMarkdown markdown={markdown} />);
    expect(nesting(container)).toBeLessThanOrEqual(MAX_MARKDOWN_DEPTH * 3);
    expect(container.textContent).toContain("end");
  });

  it("keeps a few hundred emphasis and link marks a block, then shows the rest as text", () => {
    const { container } = render(<ReportMarkdown markdown={"*_".repeat(5_000) + "a"} />);
    expect(container.querySelectorAll("em, strong").length).toBeLessThanOrEqual(MAX_INLINE_MARKS);
    expect(container.textContent).toContain("*_*_*_a");
  });

  it("leaves an ordinary report as it is, and says when a long one is cut", () => {
    const report =
      "## Flow\n\n> **Focus** on _the_ [plan](https://example.org)\n\n1. one\n   - two \\* three\n\n---\n";
    expect(boundMarkdown(report)).toEqual({ text: report, cut: false });
    const { container } = render(
      <ReportMarkdown markdown={"line of a report\n".repeat(MAX_MARKDOWN_CHARS / 8)} />,
    );
    expect(container.querySelector('[data-role="report-cut"]')?.textContent).toBe(
      'The report is too long to show in full. "Copy Markdown" or "Save as Markdown" gives all of it.',
    );
  });

  it("lists the newest report dates first", () => {
    const dates = Array.from({ length: 75 }, (_, i) => `2024-01-${String(i).padStart(2, "0")}`);
    const newest = newestReportDates(dates);
    expect(newest).toHaveLength(60);
    expect(newest[0]).toBe(dates[74]);
  });
});
