/** What the holder needs of a WebGL add-on. */
export interface WebglAddonLike {
  onContextLoss(listener: () => void): { dispose(): void };
  dispose(): void;
}

export type Renderer = "webgl" | "canvas";

export interface WebglContextHolderOptions<A extends WebglAddonLike> {
  loadAddon(addon: A): void;
  createAddon(): A;
  /** The first canvas in the container that can give a WebGL context; none when there is none. */
  findWebglCanvas(): HTMLCanvasElement | null;
  isDisposed(): boolean;
  forceContextLoss?(canvas: HTMLCanvasElement): void;
}

const MAX_ATTACH_ATTEMPTS = 2;

/** Loses a canvas's WebGL context through the browser's extension for it, when it offers one. */
export function loseContext(canvas: HTMLCanvasElement): void {
  const context = canvas.getContext("webgl2") ?? canvas.getContext("webgl");
  context?.getExtension("WEBGL_lose_context")?.loseContext();
}

/** The first canvas under `container` for which a "webgl2", or else a "webgl", context can be obtained. */
export function findWebglCanvasIn(container: HTMLElement | null): HTMLCanvasElement | null {
  if (container === null) return null;
  for (const canvas of Array.from(container.querySelectorAll("canvas"))) {
    if ((canvas.getContext("webgl2") ?? canvas.getContext("webgl")) !== null) return canvas;
  }
  return null;
}

/**
 * `WebglContextHolder`: keeps a terminal's WebGL renderer only while its pane is visible, gives the context
 * back when hidden, and recovers from context losses (two immediate attempts, then the emulator's built-in
 * renderer). Every loss is handled; a loss signal of a replaced add-on finds a newer generation and does
 * nothing.
 */
export class WebglContextHolder<A extends WebglAddonLike> {
  private addon: A | null = null;
  private lossSubscription: { dispose(): void } | null = null;
  private generation = 0;
  private consecutiveFailures = 0;
  private recovering = false;
  private renderer: Renderer = "canvas";
  private contextLosses = 0;
  private watchedCanvas: HTMLCanvasElement | null = null;
  private canvasListener: ((event: Event) => void) | null = null;
  private disposed = false;
  private released = false;

  constructor(private readonly options: WebglContextHolderOptions<A>) {}

  getRenderer = () => this.renderer;
  getAddon = () => this.addon;
  getContextLossCount = () => this.contextLosses;
  isContextReleased = () => this.released;

  private takenDown(): boolean {
    return this.disposed || this.options.isDisposed();
  }

  detach(): void {
    this.unwatchCanvas();
    this.generation += 1;
    this.lossSubscription?.dispose();
    this.lossSubscription = null;
    const addon = this.addon;
    this.addon = null;
    if (addon !== null) {
      try {
        addon.dispose();
      } catch {
        // A renderer that fails to go away is gone for us all the same.
      }
    }
  }

  attach(): boolean {
    if (this.takenDown() || this.released) return false;
    this.detach();
    const generation = this.generation;
    let addon: A | null = null;
    try {
      addon = this.options.createAddon();
      this.lossSubscription = addon.onContextLoss(() => {
        if (this.generation === generation) this.recoverFromContextLoss();
      });
      this.options.loadAddon(addon);
    } catch {
      this.lossSubscription?.dispose();
      this.lossSubscription = null;
      try {
        addon?.dispose();
      } catch {
        // It never became the renderer.
      }
      this.renderer = "canvas";
      return false;
    }
    this.addon = addon;
    this.renderer = "webgl";
    this.watchCanvas(generation);
    return true;
  }

  releaseContext(): void {
    if (this.takenDown() && !this.disposed) return;
    if (this.released) return;
    this.released = true;
    const canvas = this.watchedCanvas ?? this.options.findWebglCanvas();
    this.detach();
    this.renderer = "canvas";
    if (canvas !== null) {
      try {
        (this.options.forceContextLoss ?? loseContext)(canvas);
      } catch {
        // The context goes with the canvas anyway.
      }
    }
  }

  restoreContext(): boolean {
    if (this.takenDown()) return false;
    this.released = false;
    if (this.addon !== null) return true;
    return this.attach();
  }

  recoverFromContextLoss(): void {
    if (this.takenDown() || this.released || this.recovering) return;
    this.recovering = true;
    this.contextLosses += 1;
    this.detach();
    this.renderer = "canvas";
    let attached = false;
    for (let attempt = 0; attempt < MAX_ATTACH_ATTEMPTS; attempt++) {
      if (this.attach()) {
        attached = true;
        this.consecutiveFailures = 0;
        break;
      }
      this.consecutiveFailures += 1;
    }
    if (!attached || this.consecutiveFailures >= MAX_ATTACH_ATTEMPTS) {
      this.renderer = "canvas";
      this.detach();
    }
    this.recovering = false;
  }

  dispose(): void {
    this.disposed = true;
    this.releaseContext();
  }

  private watchCanvas(generation: number): void {
    const canvas = this.options.findWebglCanvas();
    if (canvas === null) return;
    const listener = (event: Event) => {
      event.preventDefault();
      if (this.generation === generation) this.recoverFromContextLoss();
    };
    canvas.addEventListener("webglcontextlost", listener);
    this.watchedCanvas = canvas;
    this.canvasListener = listener;
  }

  private unwatchCanvas(): void {
    if (this.watchedCanvas !== null && this.canvasListener !== null) {
      this.watchedCanvas.removeEventListener("webglcontextlost", this.canvasListener);
    }
    this.watchedCanvas = null;
    this.canvasListener = null;
  }
}

/**
 * `ViewportContextSync`: hands the holder's context back when the pane becomes hidden (zero size) and takes
 * one again when it shows, so that only visible panes hold a WebGL context.
 */
export class ViewportContextSync {
  private lastVisible: boolean | null = null;

  constructor(
    private readonly contextHolder: { restoreContext(): boolean; releaseContext(): void },
    private readonly isViewportVisible: () => boolean,
  ) {}

  syncWithViewport(): void {
    const visible = this.isViewportVisible();
    if (visible === this.lastVisible) return;
    this.lastVisible = visible;
    if (visible) this.contextHolder.restoreContext();
    else this.contextHolder.releaseContext();
  }

  holdsContext(): boolean {
    return this.lastVisible === true;
  }
}
