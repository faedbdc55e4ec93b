import { FitAddon } from "@xterm/addon-fit";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useCallback, useEffect, useRef, useState } from "react";
import { z } from "zod";
import { travik } from "../bridge/access";
import { useLatest } from "../state/latest";
import type { TerminalDataEvent } from "../terminal-stream/items";
import { TerminalLinkProvider } from "./link-provider";
import {
  FALLBACK_FONT_FAMILY,
  FONT_LOAD_QUERY,
  scrollNudge,
  TERMINAL_PALETTES,
  terminalThemeOf,
  UPGRADED_FONT_FAMILY,
} from "./palettes";
import { cutByCharacters, cutByUtf8Bytes } from "./replay-cut";
import { pageClock, ResizeThrottle } from "./resize-throttle";
import { findWebglCanvasIn, ViewportContextSync, WebglContextHolder } from "./webgl-holder";
import { WriteFlow } from "./write-flow";

export interface TerminalViewCallbacks {
  /** The emulator got the keyboard focus. */
  onFocus: () => void;
  onBlur: () => void;
  /** F6 was pressed inside the emulator. */
  onLeaveRequested: () => void;
  /** A link was not opened; the outcome the shell gave, or "failed". */
  onLinkRejected: (outcome: string) => void;
}

/**
 * The key under which a view's container carries a writer into its emulator: (data, parsed?) => void. The
 * terminal view benchmark writes its bytes from memory through it, the baseline for the road from a
 * program into this very emulator; nothing of the page uses it.
 */
const EMULATOR_WRITE_KEY = Symbol.for("travik.terminal-view.write");

const backlogSchema = z.object({ data: z.string(), endOffset: z.number().int().nonnegative() });
const linkOutcomeSchema = z.object({ outcome: z.string() });

/**
 * `TerminalView`: one live terminal of the shell in the pane's viewport. The emulator is filled with the
 * replay backlog, then with live output cut at the backlog's end offset, so no byte shows twice or goes
 * missing; keystrokes and sizes go back to the shell; paths and web addresses open on Ctrl- or Cmd-click
 * through the shell only. A new terminal id takes the whole view down and builds it again.
 *
 * Threading: the page's event loop. The view always calls the callbacks of the latest render.
 */
export function useTerminalView(
  terminalId: string,
  callbacks: TerminalViewCallbacks,
): { containerRef: (element: HTMLDivElement | null) => void; focusTerminal: () => void } {
  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const latest = useLatest(callbacks);
  const focusRef = useRef<() => void>(() => {});

  useEffect(() => {
    if (container === null || terminalId === "") return;
    return buildView(container, terminalId, latest, focusRef);
  }, [container, terminalId, latest]);

  const focusTerminal = useCallback(() => focusRef.current(), []);
  return { containerRef: setContainer, focusTerminal };
}

function buildView(
  container: HTMLDivElement,
  terminalId: string,
  latest: { readonly current: TerminalViewCallbacks },
  focusRef: { current: () => void },
): () => void {
  const bridge = travik();
  let disposed = false;
  let currentTheme = terminalThemeOf(document.documentElement.getAttribute("data-theme"));

  // 1. The emulator with its fit add-on, opened in the container. Links printed as OSC 8 hyperlinks go to
  // our own handler, never to the emulator's confirm-and-open, which would open a new web view.
  let terminal: Terminal | null = new Terminal({
    scrollback: 5000,
    fontSize: 12,
    fontFamily: FALLBACK_FONT_FAMILY,
    theme: TERMINAL_PALETTES[currentTheme],
    cursorBlink: true,
    linkHandler: {
      allowNonHttpProtocols: true,
      activate: (event, text) => {
        if (event.metaKey || event.ctrlKey) openLink(text);
      },
    },
  });
  const term = terminal;
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(container);
  Object.defineProperty(container, EMULATOR_WRITE_KEY, {
    configurable: true,
    value: (data: string, parsed?: () => void) => terminal?.write(data, parsed),
  });

  // 2–3. The WebGL renderer only while the container is visible; one fit.
  const holder = new WebglContextHolder<WebglAddon>({
    loadAddon: (addon) => term.loadAddon(addon),
    createAddon: () => new WebglAddon(),
    findWebglCanvas: () => findWebglCanvasIn(container),
    isDisposed: () => disposed,
  });
  const isVisibleNow = () => container.clientWidth >= 1 && container.clientHeight >= 1;
  const sync = new ViewportContextSync(holder, isVisibleNow);
  sync.syncWithViewport();
  // A hidden container (a workstation that is not shown, a minimized pane) has no size to fit to: fitting it
  // would give the emulator, and through it the terminal's program, a made-up size of a few columns, and a
  // program that redraws for that size wipes earlier output once the real size arrives.
  if (isVisibleNow()) fitQuietly(fit);

  // 4. Theme and font.
  const themeWatch = new MutationObserver(() => {
    const next = terminalThemeOf(document.documentElement.getAttribute("data-theme"));
    if (next === currentTheme || terminal === null) return;
    currentTheme = next;
    terminal.options.theme = TERMINAL_PALETTES[next];
  });
  themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });

  // 5–6. Input and size back to the shell.
  const inputSubscription = term.onData((data) => bridge.sendTerminalInput({ terminalId, data }));
  const throttle = new ResizeThrottle((payload) => bridge.resizeTerminal(payload), pageClock);
  const resizeSubscription = term.onResize(({ cols, rows }) => throttle.dispatch({ terminalId, columns: cols, rows }));

  // 7. A pending size is still sent at take-down only while the terminal lives.
  let alive = true;
  const offStatus = bridge.onTerminalStatus(({ descriptor }) => {
    if (descriptor.id === terminalId && descriptor.status === "exited") alive = false;
  });
  const offRemoved = bridge.onTerminalRemoved((event) => {
    if (event.terminalId === terminalId) alive = false;
  });

  // 8. Focus.
  const textarea = term.textarea;
  const onFocusIn = () => {
    runFit();
    latest.current.onFocus();
  };
  const onFocusOut = () => latest.current.onBlur();
  textarea?.addEventListener("focus", onFocusIn);
  textarea?.addEventListener("blur", onFocusOut);

  // 9. F6 leaves the terminal and never reaches the program.
  term.attachCustomKeyEventHandler((event) => {
    if (event.key !== "F6") return true;
    event.preventDefault();
    if (event.type === "keydown") latest.current.onLeaveRequested();
    return false;
  });

  // 10. Links.
  function openLink(target: string): void {
    bridge.openTerminalLink({ terminalId, target }).then(
      (answer) => {
        const parsed = linkOutcomeSchema.safeParse(answer);
        const outcome = parsed.success ? parsed.data.outcome : "failed";
        if (outcome !== "opened" && !disposed) latest.current.onLinkRejected(outcome);
      },
      () => {
        if (!disposed) latest.current.onLinkRejected("failed");
      },
    );
  }
  const linkProvider = new TerminalLinkProvider(term, openLink);
  const linkRegistration = term.registerLinkProvider(linkProvider);
  const onModifierKey = (event: KeyboardEvent) => linkProvider.setModifierHeld(event.metaKey || event.ctrlKey);
  const onWindowBlur = () => linkProvider.setModifierHeld(false);
  window.addEventListener("keydown", onModifierKey);
  window.addEventListener("keyup", onModifierKey);
  window.addEventListener("blur", onWindowBlur);

  // 11. Attach and replay. Every chunk of live output is cut at the backlog's end: chunks that were queued
  // before the backlog was taken may still be on their way when its answer arrives. The stream says in
  // which unit its offsets count. Output the emulator has not parsed yet holds the stream's next read while
  // it is above the flow's high mark (see `WriteFlow`).
  const flow = new WriteFlow();
  let live = false;
  let end = 0;
  let early: TerminalDataEvent[] = [];
  const writeCut = (event: TerminalDataEvent) => {
    const cut = event.offsetUnit === "utf8-bytes" ? cutByUtf8Bytes : cutByCharacters;
    const rest = event.offset >= end ? event.data : cut(event, end);
    flow.write(rest, event.data.length, terminal);
  };
  const offData = bridge.onTerminalData((event) => {
    if (event.terminalId !== terminalId) return undefined;
    flow.add(event.data.length);
    if (live) writeCut(event);
    else early.push(event);
    return flow.hold();
  });
  bridge
    .getTerminalBacklog({ terminalId })
    .then((answer) => {
      const backlog = backlogSchema.parse(answer);
      end = backlog.endOffset;
      if (disposed) return;
      flow.add(backlog.data.length);
      flow.write(backlog.data, backlog.data.length, terminal);
    })
    .catch(() => {
      // Without a backlog every buffered chunk is written whole.
    })
    .then(() => {
      if (disposed) return;
      const buffered = early;
      early = [];
      for (const event of buffered) writeCut(event);
      live = true;
    });

  // 12. The fit routine: at most once per animation frame when scheduled.
  let visible = isVisibleNow();
  let firstSizeSent = false;
  let frame: number | null = null;
  function runFit(): void {
    if (terminal === null) return;
    sync.syncWithViewport();
    if (container.clientWidth === 0 || container.clientHeight === 0) {
      visible = false;
      return;
    }
    terminal.resize(terminal.cols, terminal.rows);
    fitQuietly(fit);
    sendFirstSize();
    const buffer = terminal.buffer.active;
    for (const step of scrollNudge(buffer.baseY, buffer.viewportY)) {
      if (step === "bottom") terminal.scrollToBottom();
      else terminal.scrollLines(step === "up" ? -1 : 1);
    }
    if (!visible) terminal.refresh(0, terminal.rows - 1);
    visible = true;
    // The grid keeps room for a number of text rows when a pane's height changes; it reads the height of
    // one row here.
    const screen = container.querySelector<HTMLElement>(".xterm-screen");
    if (screen !== null && terminal.rows > 0) container.dataset.rowHeight = String(screen.clientHeight / terminal.rows);
  }
  const scheduleFit = () => {
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      runFit();
    });
  };
  const observer = new ResizeObserver(() => {
    sync.syncWithViewport();
    scheduleFit();
  });
  observer.observe(container);
  window.addEventListener("resize", scheduleFit);

  // The font upgrade, once the page's own monospace face is there.
  if (typeof document.fonts?.load === "function") {
    document.fonts.load(FONT_LOAD_QUERY).then(
      (faces) => {
        if (faces.length === 0 || disposed || terminal === null) return;
        terminal.options.fontFamily = UPGRADED_FONT_FAMILY;
        runFit();
      },
      () => {
        // The fallback family stays.
      },
    );
  }

  // 13. The current size, once, as soon as the container has one: a view built hidden sends it from its
  // first fit.
  function sendFirstSize(): void {
    if (firstSizeSent || terminal === null) return;
    firstSizeSent = true;
    throttle.dispatch({ terminalId, columns: terminal.cols, rows: terminal.rows });
  }
  if (isVisibleNow()) sendFirstSize();

  focusRef.current = () => {
    runFit();
    terminal?.focus();
  };

  return () => {
    disposed = true;
    throttle.dispose(() => alive);
    if (frame !== null) cancelAnimationFrame(frame);
    window.removeEventListener("resize", scheduleFit);
    window.removeEventListener("keydown", onModifierKey);
    window.removeEventListener("keyup", onModifierKey);
    window.removeEventListener("blur", onWindowBlur);
    observer.disconnect();
    themeWatch.disconnect();
    textarea?.removeEventListener("focus", onFocusIn);
    textarea?.removeEventListener("blur", onFocusOut);
    offData();
    offStatus();
    offRemoved();
    flow.dispose();
    Reflect.deleteProperty(container, EMULATOR_WRITE_KEY);
    terminal = null;
    focusRef.current = () => {};
    holder.dispose();
    for (const disposable of [linkRegistration, resizeSubscription, inputSubscription, term]) {
      try {
        disposable.dispose();
      } catch {
        // Taking the view down goes on whatever one part says.
      }
    }
  };
}

function fitQuietly(fit: FitAddon): void {
  try {
    fit.fit();
  } catch {
    // A container that cannot be measured yet is fitted on the next frame.
  }
}
