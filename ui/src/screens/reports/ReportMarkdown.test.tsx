import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { newestReportDates } from "./ReportsPage";
import { ReportMarkdown } from "./ReportMarkdown";

afterEach(cleanup);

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

  it("lists the newest report dates first", () => {
    const dates = Array.from({ length: 75 }, (_, i) => `2024-01-${String(i).padStart(2, "0")}`);
    const newest = newestReportDates(dates);
    expect(newest).toHaveLength(60);
    expect(newest[0]).toBe(dates[74]);
  });
});
