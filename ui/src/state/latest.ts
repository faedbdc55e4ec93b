import { useLayoutEffect, useRef } from "react";

/**
 * A ref to the latest `value`, for callbacks and effects that must use the caller's current function or value
 * without being made again when it changes. The ref takes the value when its render is committed (a render
 * React throws away leaves it alone), before that render's passive effects run; read it from callbacks and
 * effects, never while rendering.
 */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
