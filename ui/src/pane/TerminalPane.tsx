import {
  memo,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import { z } from "zod";
import { travik } from "../bridge/access";
import { failureDisplayText } from "../bridge/errors";
import { describePanelModel } from "../catalogue/model-identity";
import { Tooltip } from "../controls/Tooltip";
import { useTerminalView } from "../terminal/TerminalView";
import type { TerminalDescriptor } from "./descriptor";
import {
  activityDescription,
  activityLabel,
  activityOf,
  categoryName,
  checkoutDetails,
  fallbackNotice,
  footerText,
  headingDescription,
  linkErrorText,
  paneStateOf,
  usageTexts,
  type GitCheckout,
} from "./pane-model";
import { TerminalCloseChoiceDialog } from "./TerminalCloseChoiceDialog";
import { paneTexts as T } from "./texts";
import { VendorMark } from "./VendorMark";
import "./pane.css";

export interface LeaderboardCategory {
  id: string;
  name: string;
}

export interface TerminalPaneProps {
  descriptor: TerminalDescriptor;
  leaderboardCategories?: readonly LeaderboardCategory[];
  isFocused: boolean;
  onTerminalFocused: (terminalId: string) => void;
  onTerminalBlurred: (terminalId: string) => void;
  onOrchestratorCloseRequested: () => void;
  isVisible?: boolean;
  isMaximized?: boolean;
  isMoveModeActive?: boolean;
  isMoveDestination?: boolean;
  paneStyle: CSSProperties;
  durableColumnIndex: number;
  durableRowIndex: number;
  moveStatusId: string;
  onMinimizeRequest: (event: MouseEvent<HTMLButtonElement>) => void;
  onMaximizeRequest: (event: MouseEvent<HTMLButtonElement>) => void;
  onMoveHandlePointerDown: (event: PointerEvent<HTMLButtonElement>) => void;
  onMoveHandlePointerUp: (event: PointerEvent<HTMLButtonElement>) => void;
  onMoveHandlePointerCancel: (event: PointerEvent<HTMLButtonElement>) => void;
  onMoveHandleKeyDown: (event: KeyboardEvent<HTMLButtonElement>) => void;
}

const checkoutSchema = z.union([
  z.object({ state: z.literal("branch"), branchName: z.string(), worktreePath: z.string() }),
  z.object({ state: z.literal("detached-head"), headCommit: z.string(), worktreePath: z.string() }),
  z.object({ state: z.literal("no-repository") }),
  z.object({ state: z.literal("unavailable") }),
  z.object({ state: z.string(), worktreePath: z.string() }),
]);

const UNAVAILABLE: GitCheckout = { state: "unavailable" };

/** Keeps a press on a header control from reaching the pane, which would focus the terminal. */
const keepFromPane = (event: MouseEvent) => event.stopPropagation();

/**
 * `TerminalPane`: one agent terminal in the grid: a header that names it and tells what it runs and how it
 * is doing, notice lines, the live terminal, and a footer with its state. A subagent's close asks between
 * standby and the end; the maestro's close goes to the workstation's close flow.
 */
export const TerminalPane = memo(function TerminalPane(props: TerminalPaneProps) {
  const {
    descriptor,
    leaderboardCategories = [],
    isFocused,
    isVisible = true,
    isMaximized = false,
    isMoveModeActive = false,
    isMoveDestination = false,
  } = props;
  const { id, name, role, status, workingDirectory } = descriptor;
  const orchestrator = role === "orchestrator";
  const paneRef = useRef<HTMLElement>(null);
  const closeButtonRef = useRef<HTMLButtonElement>(null);
  const [linkError, setLinkError] = useState<string | null>(null);
  const [closeOpen, setCloseOpen] = useState(false);
  const [closeInFlight, setCloseInFlight] = useState(false);
  const [closeError, setCloseError] = useState<string | null>(null);
  const [checkout, setCheckout] = useState<GitCheckout | null>(null);
  const [refreshCount, setRefreshCount] = useState(0);

  const latestProps = useRef(props);
  latestProps.current = props;
  const { containerRef, focusTerminal } = useTerminalView(id, {
    onFocus: () => latestProps.current.onTerminalFocused(id),
    onBlur: () => latestProps.current.onTerminalBlurred(id),
    onLeaveRequested: () => paneRef.current?.focus(),
    onLinkRejected: (outcome) => setLinkError(linkErrorText(outcome)),
  });

  // The checkout is read for a known working directory, again on reveal; only the newest read counts.
  const readNumber = useRef(0);
  useEffect(() => {
    if (workingDirectory === undefined) return;
    const number = ++readNumber.current;
    let mounted = true;
    travik()
      .getTerminalGitCheckout({ terminalId: id })
      .then(
        (answer) => {
          const parsed = checkoutSchema.safeParse(answer);
          return parsed.success ? parsed.data : UNAVAILABLE;
        },
        () => UNAVAILABLE,
      )
      .then((record) => {
        if (mounted && number === readNumber.current) setCheckout(record);
      });
    return () => {
      mounted = false;
    };
  }, [id, workingDirectory, refreshCount]);

  const model = describePanelModel(descriptor);
  const usage = usageTexts(descriptor.usage);
  const paneState = paneStateOf(descriptor);
  const activity = activityOf(descriptor);
  const category =
    descriptor.leaderboardCategoryId === undefined ? null : categoryName(descriptor.leaderboardCategoryId, leaderboardCategories);
  const notice = fallbackNotice(descriptor);
  const needsHuman = closeError !== null || linkError !== null;
  const closeLabel = orchestrator ? T.closeOrchestrator(name) : T.closeSubagent(name);
  const tooltipId = (part: string) => `terminal-pane-tooltip-${part}-${id}`;

  const classes = ["terminal-pane"];
  if (orchestrator) classes.push("terminal-pane-orchestrator");
  if (status === "exited") classes.push("terminal-pane-exited");
  if (isFocused) classes.push("terminal-pane-focused");
  if (isMoveDestination) classes.push("terminal-pane-move-destination");
  if (needsHuman) classes.push("terminal-pane-needs-human");

  const chooseClose = (action: "standby" | "terminate") => {
    if (closeInFlight) return;
    setCloseError(null);
    setCloseInFlight(true);
    travik()
      .closeTerminal({ terminalId: id, action })
      .then(
        () => setCloseOpen(false),
        (error: unknown) => setCloseError(failureDisplayText(error, T.closeFailed)),
      )
      .finally(() => setCloseInFlight(false));
  };
  const dismissClose = () => {
    if (closeInFlight) return;
    setCloseOpen(false);
    setCloseError(null);
  };

  return (
    <article
      ref={paneRef}
      className={classes.join(" ")}
      style={props.paneStyle}
      hidden={!isVisible}
      aria-hidden={isVisible ? undefined : true}
      tabIndex={isVisible ? 0 : -1}
      aria-label={`${orchestrator ? T.paneLabelOrchestrator(name) : T.paneLabelSubagent(name)} ${T.paneLabelHint}`}
      data-terminal-id={id}
      data-durable-column-index={props.durableColumnIndex}
      data-durable-row-index={props.durableRowIndex}
      onMouseDown={(event) => {
        // The close dialog lives in a portal: its presses bubble here through the component tree only.
        if (event.button !== 0 || !(event.target instanceof Node) || !event.currentTarget.contains(event.target)) return;
        event.preventDefault();
        setLinkError(null);
        focusTerminal();
      }}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        focusTerminal();
      }}
    >
      <header className="terminal-pane-header">
        <button
          type="button"
          className="terminal-pane-move-handle"
          aria-label={T.moveHandle(name)}
          aria-pressed={isMoveModeActive}
          aria-describedby={props.moveStatusId}
          data-terminal-id={id}
          data-panel-move-handle="true"
          onMouseDown={keepFromPane}
          onPointerDown={props.onMoveHandlePointerDown}
          onPointerUp={props.onMoveHandlePointerUp}
          onPointerCancel={props.onMoveHandlePointerCancel}
          onKeyDown={props.onMoveHandleKeyDown}
        >
          <span aria-hidden="true">⠿</span>
        </button>
        <Tooltip description={T.vendor(model.vendorName)} descriptionId={tooltipId("vendor")} className="terminal-pane-vendor">
          <span className="terminal-pane-vendor-mark" role="img" aria-label={T.vendor(model.vendorName)}>
            <VendorMark vendor={model.vendor} />
          </span>
        </Tooltip>
        <h2 className="terminal-pane-heading">
          {orchestrator && <span className="visually-hidden">{T.maestroHidden}</span>}
          <Tooltip
            description={headingDescription(descriptor, category)}
            details={checkoutDetails(workingDirectory, checkout)}
            descriptionId={tooltipId("heading")}
            onReveal={() => setRefreshCount((count) => count + 1)}
            className="terminal-pane-name"
          >
            {name}
          </Tooltip>
          {category !== null && <span className="terminal-pane-category">{category}</span>}
        </h2>
        <Tooltip description={model.modelDescription} descriptionId={tooltipId("model")} className="terminal-pane-model">
          <span className="terminal-pane-model-label">{model.modelLabel}</span>
        </Tooltip>
        <Tooltip description={usage.description} descriptionId={tooltipId("usage")} className="terminal-pane-usage">
          <span className="terminal-pane-token-badge" role="img" aria-label={usage.tokens}>
            {usage.badge}
          </span>
        </Tooltip>
        {checkout?.state === "branch" && "branchName" in checkout && (
          <span className="terminal-pane-branch-chip">{checkout.branchName}</span>
        )}
        <Tooltip description={activityDescription(descriptor)} descriptionId={tooltipId("activity")} className="terminal-pane-activity">
          <span
            className={`terminal-pane-activity-icon terminal-pane-activity-icon-${activity}`}
            role="img"
            aria-label={activityLabel(activity)}
          />
        </Tooltip>
        <div className="terminal-pane-window-controls">
          <button
            type="button"
            className="terminal-pane-layout-button"
            aria-label={T.minimize(name)}
            data-panel-action="minimize"
            data-terminal-id={id}
            onMouseDown={keepFromPane}
            onClick={props.onMinimizeRequest}
          >
            −
          </button>
          <button
            type="button"
            className="terminal-pane-layout-button"
            aria-label={isMaximized ? T.unmaximize(name) : T.maximize(name)}
            data-panel-action={isMaximized ? "unmaximize" : "maximize"}
            data-terminal-id={id}
            onMouseDown={keepFromPane}
            onClick={props.onMaximizeRequest}
          >
            {isMaximized ? "↙" : "□"}
          </button>
          <Tooltip description={closeLabel} descriptionId={tooltipId("close")} childHoldsFocus>
            <button
              ref={closeButtonRef}
              type="button"
              className="terminal-close-button"
              aria-label={closeLabel}
              onMouseDown={keepFromPane}
              onClick={() => {
                setCloseError(null);
                if (orchestrator) props.onOrchestratorCloseRequested();
                else setCloseOpen(true);
              }}
            >
              ×
            </button>
          </Tooltip>
        </div>
      </header>
      {notice !== null && <p className="terminal-fallback-reason">{notice}</p>}
      {linkError !== null && (
        <p className="terminal-link-error" role="alert">
          {linkError}
        </p>
      )}
      <div className="terminal-pane-viewport" data-terminal-viewport-id={id}>
        <div className="terminal-pane-emulator" ref={containerRef} />
      </div>
      <footer className="terminal-pane-footer" data-pane-state={paneState}>
        <span className="terminal-pane-footer-prompt" aria-hidden="true">
          ❯
        </span>
        <span className="terminal-pane-footer-dot" aria-hidden="true" />
        <span className="terminal-pane-footer-state">{footerText(paneState)}</span>
      </footer>
      {closeOpen && (
        <TerminalCloseChoiceDialog
          terminalId={id}
          name={name}
          inFlight={closeInFlight}
          error={closeError}
          returnFocusRef={closeButtonRef}
          onChoose={chooseClose}
          onDismiss={dismissClose}
        />
      )}
    </article>
  );
});
