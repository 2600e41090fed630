// The report rendered as plain CommonMark: raw HTML stays visible text, unsafe addresses are
// emptied by the renderer, and links never move the window.
import { useMemo, type AnchorHTMLAttributes, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import Markdown from "react-markdown";
import { opener } from "../../host";
import { boundMarkdown } from "./boundMarkdown";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

// Turns every raw HTML node into a text node with the same characters.
function htmlAsText() {
  const walk = (node: MdNode) => {
    if (node.type === "html") node.type = "text";
    node.children?.forEach(walk);
  };
  return (tree: MdNode) => walk(tree);
}

export function isOutsideLink(href: string | undefined): href is string {
  return !!href && /^https?:\/\//i.test(href);
}

export function ReportLink({
  href,
  children,
  ...rest
}: AnchorHTMLAttributes<HTMLAnchorElement> & { node?: unknown }) {
  const { node: _node, ...attrs } = rest;
  void _node;
  const onClick = (e: MouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    if (isOutsideLink(href)) opener.openUrl(href).catch(() => {});
  };
  return (
    <a {...attrs} href={href} onClick={onClick}>
      {children}
    </a>
  );
}

export function ReportMarkdown({ markdown }: { markdown: string }) {
  const { t } = useTranslation();
  const shown = useMemo(() => boundMarkdown(markdown), [markdown]);
  return (
    <div
      className="km-report-md"
      style={{
        color: "var(--body)",
        fontFamily: "var(--font-body)",
        fontSize: 14,
        lineHeight: 1.7,
      }}
    >
      <Markdown remarkPlugins={[htmlAsText]} components={{ a: ReportLink }}>
        {shown.text}
      </Markdown>
      {shown.cut && (
        <p data-role="report-cut" style={{ color: "var(--muted)", fontSize: 13 }}>
          {t("reports.truncated")}
        </p>
      )}
    </div>
  );
}
