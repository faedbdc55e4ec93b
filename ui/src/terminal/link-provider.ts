import type { IBufferRange, ILink, ILinkProvider, Terminal } from "@xterm/xterm";
import { findLinks, gatherLogicalLine, linkRange } from "./links";

/**
 * `TerminalLinkProvider`: file paths and web addresses in the output become links, underlined with a pointer
 * cursor only while Meta or Ctrl is held, and opened only by a click with either held.
 */
export class TerminalLinkProvider implements ILinkProvider {
  private modifierHeld = false;
  private readonly provided = new Set<ILink>();

  constructor(
    private readonly terminal: Terminal,
    private readonly open: (target: string) => void,
  ) {}

  provideLinks(bufferLineNumber: number, callback: (links: ILink[] | undefined) => void): void {
    const gathered = gatherLogicalLine(this.terminal.buffer.active, bufferLineNumber - 1);
    if (gathered === null) {
      callback(undefined);
      return;
    }
    const links = findLinks(gathered.text).map((record): ILink => {
      const range: IBufferRange = linkRange(record, this.terminal.cols, gathered.firstRow);
      const link: ILink = {
        range,
        text: record.text,
        decorations: { pointerCursor: this.modifierHeld, underline: this.modifierHeld },
        activate: (event) => {
          if (event.metaKey || event.ctrlKey) this.open(record.target);
        },
        dispose: () => {
          this.provided.delete(link);
        },
      };
      this.provided.add(link);
      return link;
    });
    callback(links.length === 0 ? undefined : links);
  }

  /** Meta or Ctrl pressed or released: every link currently provided changes its look. */
  setModifierHeld(held: boolean): void {
    if (held === this.modifierHeld) return;
    this.modifierHeld = held;
    for (const link of this.provided) {
      if (link.decorations !== undefined) {
        link.decorations.pointerCursor = held;
        link.decorations.underline = held;
      }
    }
  }
}
