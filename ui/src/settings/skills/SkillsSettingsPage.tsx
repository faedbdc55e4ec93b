import { useState, type FormEvent } from "react";
import { z } from "zod";
import { travik } from "../../bridge/access";
import { ErrorRow, Notice, SettingsPage, SettingsSection, StatusText, SwitchField, TagList } from "../frame/blocks";
import { useEventCatalogue, type EventCatalogue } from "../shared/event-catalogue";
import { skillDefinition, type SkillForm } from "./definition";
import { skillsTexts as T } from "./texts";

const skillSchema = z.object({
  id: z.string(),
  name: z.string(),
  description: z.string(),
  source: z.string(),
  enabled: z.boolean(),
  tags: z.array(z.string()),
});
type Skill = z.infer<typeof skillSchema>;
const skillListSchema = z.array(skillSchema);

/** "Skills": the app's private catalogue of skills, switched on and off, and installed from here or a terminal. */
export function SkillsSettingsPage() {
  const catalogue = useEventCatalogue<Skill>({
    schema: skillListSchema,
    list: () => travik().listSkills(),
    subscribe: (handler) => travik().onSkillsChanged(handler),
    eventSchema: z.object({ skills: skillListSchema }).transform((payload) => payload.skills),
    setEnabled: (skillId, enabled) => travik().setSkillEnabled({ skillId, enabled }),
    loadFailed: T.loadFailed,
    saveFailed: T.saveFailed,
  });
  const enabled = catalogue.entries.filter((skill) => skill.enabled).length;

  return (
    <SettingsPage titleId="skills-page-title" title={T.title} intro={T.intro}>
      <Notice tone="ok" title={T.isolationTitle} titleId="skills-isolation-title">
        <p>
          {T.isolationLead}
          <code>~/.claude/skills</code>, <code>~/.codex/skills</code>
          {T.isolationTail}
        </p>
      </Notice>
      {catalogue.errorMessage !== null && <ErrorRow message={catalogue.errorMessage} onRetry={catalogue.reload} />}
      <SettingsSection titleId="skills-catalog-title" title={T.catalogTitle}>
        <StatusText>{catalogue.isLoading ? T.loading : T.enabledCount(enabled, catalogue.entries.length)}</StatusText>
        {!catalogue.isLoading && catalogue.entries.length === 0 ? (
          <p className="help">{T.empty}</p>
        ) : (
          <div className="settings-card-grid">
            {catalogue.entries.map((skill) => (
              <SkillCard
                key={skill.id}
                skill={skill}
                pending={catalogue.pendingIds.has(skill.id)}
                onToggle={(on) => catalogue.setEnabled(skill.id, on)}
              />
            ))}
          </div>
        )}
      </SettingsSection>
      <SkillInstallForm catalogue={catalogue} />
      <SettingsSection titleId="skills-terminal-title" title={T.terminalTitle} help={T.terminalText}>
        <code className="settings-code-block">{T.terminalCommand}</code>
      </SettingsSection>
    </SettingsPage>
  );
}

function SkillCard({ skill, pending, onToggle }: { skill: Skill; pending: boolean; onToggle: (enabled: boolean) => void }) {
  const base = `skill-${skill.id}`;
  return (
    <article className="settings-card" data-selected={skill.enabled ? "true" : "false"} aria-labelledby={`${base}-name`}>
      <div className="settings-card-head">
        <h3 id={`${base}-name`} className="settings-card-title">
          {skill.name}
        </h3>
        <span className="badge">{skill.source === "bundled" ? T.bundled : T.installed}</span>
      </div>
      <SwitchField
        id={`${base}-enabled`}
        label={skill.enabled ? T.on : T.off}
        checked={skill.enabled}
        disabled={pending}
        describedBy={`${base}-description ${base}-state`}
        onChange={onToggle}
      />
      <p id={`${base}-description`} className="help">
        {skill.description}
      </p>
      <p id={`${base}-state`} className="settings-status">
        {pending ? T.saving : skill.enabled ? T.stateOn : T.stateOff}
      </p>
      <code className="settings-code">{skill.id}</code>
      <TagList name={skill.name} tags={skill.tags} />
    </article>
  );
}

const EMPTY_FORM: SkillForm = { id: "", name: "", description: "", tags: "", content: "" };

function SkillInstallForm({ catalogue }: { catalogue: EventCatalogue<Skill> }) {
  const [form, setForm] = useState<SkillForm>(EMPTY_FORM);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");

  const edit = (key: keyof SkillForm) => (value: string) => {
    setForm((current) => ({ ...current, [key]: value }));
    setStatus("");
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const definition = skillDefinition(form);
    setBusy(true);
    const installed = await catalogue.change(() => travik().installSkill(definition), T.installFailed);
    setBusy(false);
    if (installed) {
      setForm(EMPTY_FORM);
      setStatus(T.installed_(definition.name));
    }
  };

  return (
    <SettingsSection titleId="skills-install-title" title={T.installTitle} help={T.installIntro}>
      <form className="settings-form" onSubmit={submit}>
        <div className="settings-field-row">
          <div className="settings-field">
            <label className="field-label" htmlFor="skills-install-id">
              {T.id}
            </label>
            <input
              id="skills-install-id"
              className="field"
              required
              maxLength={80}
              pattern="[a-z0-9]+(?:-[a-z0-9]+)*"
              autoComplete="off"
              aria-describedby="skills-install-id-help"
              value={form.id}
              onChange={(event) => edit("id")(event.currentTarget.value)}
            />
            <p id="skills-install-id-help" className="help">
              {T.idHelp}
            </p>
          </div>
          <div className="settings-field">
            <label className="field-label" htmlFor="skills-install-name">
              {T.name}
            </label>
            <input
              id="skills-install-name"
              className="field"
              required
              maxLength={120}
              value={form.name}
              onChange={(event) => edit("name")(event.currentTarget.value)}
            />
          </div>
        </div>
        <div className="settings-field">
          <label className="field-label" htmlFor="skills-install-description">
            {T.description}
          </label>
          <input
            id="skills-install-description"
            className="field"
            required
            maxLength={500}
            value={form.description}
            onChange={(event) => edit("description")(event.currentTarget.value)}
          />
        </div>
        <div className="settings-field">
          <label className="field-label" htmlFor="skills-install-tags">
            {T.tags}
          </label>
          <input
            id="skills-install-tags"
            className="field"
            aria-describedby="skills-install-tags-help"
            value={form.tags}
            onChange={(event) => edit("tags")(event.currentTarget.value)}
          />
          <p id="skills-install-tags-help" className="help">
            {T.tagsHelp}
          </p>
        </div>
        <div className="settings-field">
          <label className="field-label" htmlFor="skills-install-content">
            {T.content}
          </label>
          <textarea
            id="skills-install-content"
            className="field"
            rows={8}
            required
            maxLength={50_000}
            value={form.content}
            onChange={(event) => edit("content")(event.currentTarget.value)}
          />
        </div>
        <div className="settings-actions">
          <button type="submit" className="button button-primary" disabled={busy}>
            {busy ? T.installing : T.install}
          </button>
        </div>
        <StatusText id="skills-install-status">{status}</StatusText>
      </form>
    </SettingsSection>
  );
}
