import { HistorySection } from "../history/HistorySection";
import { homeTexts as T } from "./texts";

export interface HomeViewProps {
  onNewDraft: () => void;
  onOpenCliSettings: () => void;
  onRestored: (answer: unknown) => void;
}

/**
 * "Início": the greeting, the project history and the way into a new workstation. The CLI availability
 * panel and the previous sessions are built on top of this view.
 */
export function HomeView({ onNewDraft }: HomeViewProps) {
  return (
    <section className="home" aria-labelledby="home-title">
      <header className="home-header">
        <h1 id="home-title" className="home-title">
          {T.title}
        </h1>
        <p className="help">{T.intro}</p>
      </header>
      <HistorySection />
      <footer className="home-footer">
        <button type="button" className="button button-primary" onClick={onNewDraft}>
          {T.create}
        </button>
      </footer>
    </section>
  );
}
