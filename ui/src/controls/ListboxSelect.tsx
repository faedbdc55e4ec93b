import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { placePopup } from "./placement";
import {
  emptyTypeAhead,
  isTypeAheadKey,
  typeAheadAppend,
  typeAheadInProgress,
  typeAheadMatch,
  type TypeAheadBuffer,
} from "./type-ahead";

export interface ListboxOption {
  value: string;
  label: string;
}

export interface ListboxSelectProps {
  id: string;
  value: string;
  options: readonly ListboxOption[];
  onChange: (value: string) => void;
  accessibleName: string;
  describedById?: string;
  errorMessageId?: string;
  isInvalid?: boolean;
  isDisabled?: boolean;
  className?: string;
}

const POPUP_GAP = 4;

const optionElementId = (listId: string, index: number) => `${listId}-option-${index}`;

/**
 * A select control of our own: a combobox button that opens a list of options in a popup on the document
 * body, driven fully by the keyboard with type-ahead, and by the pointer.
 */
export function ListboxSelect({
  id,
  value,
  options,
  onChange,
  accessibleName,
  describedById,
  errorMessageId,
  isInvalid = false,
  isDisabled = false,
  className,
}: ListboxSelectProps) {
  const triggerRef = useRef<HTMLButtonElement>(null);
  const popupRef = useRef<HTMLUListElement>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const [position, setPosition] = useState<{ left: number; top: number; width: number } | null>(null);
  const typeAhead = useRef<TypeAheadBuffer>(emptyTypeAhead);

  const selectedIndex = options.findIndex((option) => option.value === value);
  const labels = options.map((option) => option.label);
  const popupId = `${id}-listbox`;
  const optionId = (index: number) => optionElementId(id, index);

  const close = useCallback((returnFocus: boolean) => {
    setOpen(false);
    setActive(-1);
    setPosition(null);
    typeAhead.current = emptyTypeAhead;
    if (returnFocus) triggerRef.current?.focus();
  }, []);

  const openPopup = () => {
    setOpen(true);
    setActive(selectedIndex >= 0 ? selectedIndex : options.length > 0 ? 0 : -1);
  };

  const pick = (index: number) => {
    const option = options[index];
    if (option === undefined) return;
    if (option.value !== value) onChange(option.value);
    close(true);
  };

  const place = useCallback(() => {
    const trigger = triggerRef.current;
    const popup = popupRef.current;
    if (trigger === null || popup === null) return;
    const rect = trigger.getBoundingClientRect();
    const placed = placePopup({
      trigger: rect,
      bubble: { width: rect.width, height: popup.offsetHeight },
      viewport: { width: window.innerWidth, height: window.innerHeight },
      orientation: "vertical",
      gap: POPUP_GAP,
    });
    setPosition({ left: placed.left, top: placed.top, width: rect.width });
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place, options.length]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (popupRef.current?.contains(target) || triggerRef.current?.contains(target)) return;
      close(false);
    };
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, { capture: true, passive: true });
    document.addEventListener("mousedown", onPointerDown);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, { capture: true });
      document.removeEventListener("mousedown", onPointerDown);
    };
  }, [open, place, close]);

  useEffect(() => {
    if (!open || active < 0) return;
    document.getElementById(optionElementId(id, active))?.scrollIntoView({ block: "nearest" });
  }, [open, active, id]);

  const runTypeAhead = (key: string, reference: number): number => {
    typeAhead.current = typeAheadAppend(typeAhead.current, key, performance.now());
    return typeAheadMatch(labels, typeAhead.current.query, reference);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (isDisabled || event.altKey || event.ctrlKey || event.metaKey) return;
    const key = event.key;
    if (!open) {
      if (isTypeAheadKey(key)) {
        event.preventDefault();
        const match = runTypeAhead(key, selectedIndex);
        const option = match >= 0 ? options[match] : undefined;
        if (option !== undefined && option.value !== value) onChange(option.value);
        return;
      }
      if (key === "Enter" || key === " " || key === "ArrowDown" || key === "ArrowUp") {
        event.preventDefault();
        openPopup();
      }
      return;
    }
    switch (key) {
      case "Escape":
        event.preventDefault();
        event.stopPropagation();
        close(true);
        return;
      case "Tab":
        close(false);
        return;
      case "Home":
        event.preventDefault();
        if (options.length > 0) setActive(0);
        return;
      case "End":
        event.preventDefault();
        if (options.length > 0) setActive(options.length - 1);
        return;
      case "ArrowDown":
        event.preventDefault();
        setActive((current) => (current < 0 ? 0 : Math.min(current + 1, options.length - 1)));
        return;
      case "ArrowUp":
        event.preventDefault();
        setActive((current) => (current < 0 ? options.length - 1 : Math.max(current - 1, 0)));
        return;
      case "Enter":
        event.preventDefault();
        if (active >= 0) pick(active);
        return;
      case " ":
        event.preventDefault();
        if (typeAheadInProgress(typeAhead.current, performance.now())) {
          const match = runTypeAhead(" ", active);
          if (match >= 0) setActive(match);
        } else if (active >= 0) {
          pick(active);
        }
        return;
    }
    if (isTypeAheadKey(key)) {
      event.preventDefault();
      const match = runTypeAhead(key, active);
      if (match >= 0) setActive(match);
    }
  };

  return (
    <>
      <button
        ref={triggerRef}
        id={id}
        type="button"
        role="combobox"
        className={className === undefined ? "listbox-trigger" : `listbox-trigger ${className}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={popupId}
        aria-activedescendant={open && active >= 0 ? optionId(active) : undefined}
        aria-label={accessibleName}
        aria-describedby={describedById}
        aria-errormessage={errorMessageId}
        aria-invalid={isInvalid ? true : undefined}
        disabled={isDisabled}
        onClick={() => {
          if (isDisabled) return;
          if (open) close(false);
          else openPopup();
        }}
        onKeyDown={onKeyDown}
      >
        <span className="listbox-value">{selectedIndex >= 0 ? options[selectedIndex]!.label : ""}</span>
      </button>
      {open &&
        createPortal(
          <ul
            ref={popupRef}
            id={popupId}
            role="listbox"
            aria-label={accessibleName}
            className="listbox-popup"
            data-placed={position === null ? "false" : "true"}
            style={position === null ? undefined : { left: position.left, top: position.top, width: position.width }}
            onMouseDown={(event) => event.preventDefault()}
          >
            {options.map((option, index) => (
              <li
                key={option.value}
                id={optionId(index)}
                role="option"
                aria-selected={option.value === value}
                data-option-index={index}
                data-active={index === active ? "true" : "false"}
                className="listbox-option"
                onMouseMove={() => setActive(index)}
                onClick={() => pick(index)}
              >
                <span className="listbox-check" aria-hidden="true">
                  ✓
                </span>
                <span className="listbox-label">{option.label}</span>
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </>
  );
}
