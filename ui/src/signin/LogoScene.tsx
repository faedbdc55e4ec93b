import { useEffect, useRef, useState } from "react";
import { LOGO_FRAME_HEIGHT, LOGO_FRAME_MAX_WIDTH, logoPageAddress, logoTheme, sceneHeight } from "./model";
import { signInTexts as T } from "./texts";

function useDocumentTheme(): "dark" | "light" {
  const root = document.documentElement;
  const [theme, setTheme] = useState(() => logoTheme(root.getAttribute("data-theme")));
  useEffect(() => {
    const observer = new MutationObserver(() => setTheme(logoTheme(root.getAttribute("data-theme"))));
    observer.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, [root]);
  return theme;
}

function useWindowHeight(): number {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const onResize = () => setHeight(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return height;
}

/**
 * The animated logo page in a transparent frame: drawn 520 px tall and scaled down as a whole into its box,
 * its width the available width divided by the same scale, so the scene fills the box edge to edge.
 */
export function LogoScene({ compact }: { compact: boolean }) {
  const theme = useDocumentTheme();
  const height = sceneHeight(compact, useWindowHeight());
  const scale = height / LOGO_FRAME_HEIGHT;
  const boxRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(LOGO_FRAME_MAX_WIDTH);
  useEffect(() => {
    const box = boxRef.current;
    if (box === null) return;
    const measure = () => setWidth(Math.min(LOGO_FRAME_MAX_WIDTH, box.clientWidth || LOGO_FRAME_MAX_WIDTH));
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  return (
    <div className="signin-scene">
      <h1 className="visually-hidden">{T.heading}</h1>
      <div ref={boxRef} className="signin-scene-box" style={{ height }} data-compact={compact ? "true" : "false"}>
        <iframe
          className="signin-logo-frame"
          src={logoPageAddress(theme)}
          title={T.logoFrameTitle}
          tabIndex={-1}
          style={{ width: width / scale, height: LOGO_FRAME_HEIGHT, transform: `scale(${scale})` }}
        />
      </div>
    </div>
  );
}
