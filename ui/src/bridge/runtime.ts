import type { TravikHost } from "../../../webshell/host-api/travik-host";
import type { TravikBridge } from "./bridge";

/** Ends one event subscription of the runtime. */
export type Unlisten = () => void | Promise<void>;

/**
 * The seam between the bridge and the window host's script interface. Tests and other embedders pass their
 * own; the page uses the default runtime over the injected host object.
 */
export interface BridgeRuntime {
  /** Calls a named command; completes with its answer or fails with the value the shell rejected with. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers `handler` for a named event; completes with the unlisten function once registered. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

/**
 * What a page's window offers the bridge: the host object, present only inside the application's windows,
 * and the place the bridge is installed at.
 */
export interface BridgeHost {
  __TRAVIK_HOST__?: TravikHost | undefined;
  travik?: TravikBridge;
}

/** True when `host` carries the window host's interface object, i.e. the page runs inside the application. */
export function hostCarriesInterface(host: unknown): host is BridgeHost & { __TRAVIK_HOST__: TravikHost } {
  if (typeof host !== "object" || host === null || !("__TRAVIK_HOST__" in host)) return false;
  const candidate = host.__TRAVIK_HOST__;
  return typeof candidate === "object" && candidate !== null;
}

/**
 * The runtime over the host object. The object is looked up on first use rather than at creation, so a bridge
 * can be created before the host finished setting itself up; a missing object fails the call that needed it.
 */
export function createDefaultRuntime(host: BridgeHost): BridgeRuntime {
  let resolved: TravikHost | null = null;
  const interfaceObject = (): TravikHost => {
    if (resolved === null) {
      const candidate = host.__TRAVIK_HOST__;
      if (candidate === undefined || candidate === null) {
        throw new Error("the window host's interface object is not available in this page");
      }
      resolved = candidate;
    }
    return resolved;
  };
  return {
    invoke(command, args) {
      try {
        return args === undefined ? interfaceObject().invoke(command) : interfaceObject().invoke(command, args);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      try {
        return interfaceObject().listen(event, handler);
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
}
