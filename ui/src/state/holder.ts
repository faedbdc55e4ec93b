import { useEffect, useState, useSyncExternalStore, type DependencyList } from "react";
import type { z } from "zod";
import { failureDisplayText } from "../bridge/errors";

/**
 * The failure of an answer that did not have the expected shape. Holders show their own fixed text for it,
 * never the schema's report.
 */
export class UnreadableAnswerError extends Error {
  constructor(what: string) {
    super(`the answer of ${what} could not be read`);
    this.name = "UnreadableAnswerError";
  }
}

/** Checks an answer where it enters the page; a mismatch raises `UnreadableAnswerError`. */
export function readAnswer<T>(schema: z.ZodType<T>, value: unknown, what: string): T {
  const parsed = schema.safeParse(value);
  if (!parsed.success) throw new UnreadableAnswerError(what);
  return parsed.data;
}

/**
 * The text a holder shows for a failure: the message of an error object (trimmed), else `fallback`. An
 * unreadable answer and an empty message also give `fallback`.
 */
export function holderMessage(error: unknown, fallback: string): string {
  if (!(error instanceof Error) || error instanceof UnreadableAnswerError) return fallback;
  const message = error.message.trim();
  return message === "" ? fallback : message;
}

/**
 * The error detail a screen shows for a failed command (the failure's message without a remote-method prefix
 * or a failure code), and `fallback` for an unreadable answer or a failure without a message.
 */
export function commandFailureText(error: unknown, fallback: string): string {
  return error instanceof UnreadableAnswerError ? fallback : failureDisplayText(error, fallback);
}

/**
 * A small state holder owned by one mounted screen: an immutable snapshot, listeners, and a disposed flag
 * after which answers that still arrive change nothing.
 *
 * Threading: the page's event loop only.
 */
export abstract class Holder<S> {
  private current: S;
  private readonly listeners = new Set<() => void>();
  private disposed = false;

  protected constructor(initial: S) {
    this.current = initial;
  }

  /** Starts the holder's first work (its load); called once when the owning screen mounts. */
  abstract start(): void;

  readonly getSnapshot = (): S => this.current;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  dispose(): void {
    this.disposed = true;
    this.listeners.clear();
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  /** Replaces part of the snapshot and tells the listeners; nothing happens once disposed. */
  protected update(patch: Partial<S>): void {
    if (this.disposed) return;
    this.current = { ...this.current, ...patch };
    for (const listener of Array.from(this.listeners)) listener();
  }
}

/** The snapshot type of a holder. */
export type SnapshotOf<H> = H extends Holder<infer S> ? S : never;

/**
 * Mounts a holder for the calling component: a new one whenever `deps` change (the old one is disposed, so
 * its late answers are dropped), started after the first render, and the component re-renders on every
 * change of its snapshot.
 */
export function useHolder<H extends Holder<SnapshotOf<H>>>(create: () => H, deps: DependencyList): [SnapshotOf<H>, H] {
  // The holder is kept in state, not in a cache React may drop: it owns the screen's answers in flight, so it
  // must live exactly as long as the component and its dependencies. New dependencies make a new holder in
  // the same render; the effect disposes of the old one.
  const [owned, setOwned] = useState(() => ({ deps, holder: create() }));
  let holder = owned.holder;
  if (!sameDependencies(owned.deps, deps)) {
    holder = create();
    setOwned({ deps, holder });
  }
  useEffect(() => {
    holder.start();
    return () => holder.dispose();
  }, [holder]);
  const state = useSyncExternalStore(holder.subscribe, holder.getSnapshot);
  return [state, holder];
}

function sameDependencies(a: DependencyList, b: DependencyList): boolean {
  return a.length === b.length && a.every((value, index) => Object.is(value, b[index]));
}
