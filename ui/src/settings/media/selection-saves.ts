import { failureText } from "../shared/answers";
import type { MediaSelection } from "./model";
import { mediaTexts as T } from "./texts";

export interface SelectionSavePorts {
  /** The selection on screen now. */
  shown(): MediaSelection | undefined;
  /** Puts a selection on screen. */
  show(selection: MediaSelection): void;
  /** Sends the whole selection; answers what the core stored. */
  send(selection: MediaSelection): Promise<MediaSelection>;
  /** The error line under the pickers; null clears it. */
  report(message: string | null): void;
}

/**
 * The saves of the model selection. Each change is shown at once and sent whole. Saves may overlap: only
 * the latest one's answer, or its failure, changes the screen, while every answer becomes the selection the
 * core last confirmed, which the latest save's failure puts back.
 *
 * Threading: the page's event loop only.
 */
export class SelectionSaves {
  private latest = 0;
  private inFlight = 0;
  private confirmed: MediaSelection | undefined;
  /** The save whose answer `confirmed` is; the answer of an older one that arrives late is not newer. */
  private confirmedBy = 0;

  constructor(private readonly ports: SelectionSavePorts) {}

  async save(next: MediaSelection): Promise<void> {
    // With nothing in flight the screen shows what the core holds, as read or as last saved.
    if (this.inFlight === 0) {
      this.confirmed = this.ports.shown();
      this.confirmedBy = this.latest;
    }
    const number = ++this.latest;
    this.inFlight += 1;
    this.ports.show(next);
    this.ports.report(null);
    try {
      const answer = await this.ports.send(next);
      if (number > this.confirmedBy) {
        this.confirmed = answer;
        this.confirmedBy = number;
      }
      if (number === this.latest) this.ports.show(answer);
    } catch (failure) {
      if (number !== this.latest) return;
      if (this.confirmed !== undefined) this.ports.show(this.confirmed);
      this.ports.report(`${failureText(failure, T.selectionFailed)} ${T.selectionRestored}`);
    } finally {
      this.inFlight -= 1;
    }
  }
}
