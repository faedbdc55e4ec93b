import { describe, expect, it } from "vitest";
import {
  announceCandidate,
  bellEntries,
  noticeShown,
  parseUpdateStatus,
  releaseNotesView,
  storedVersion,
  type UpdateStatus,
} from "./model";

const status = (over: Partial<UpdateStatus> = {}): UpdateStatus => ({
  state: "update-available",
  availableVersion: "0.13.0",
  installedVersion: "0.12.1",
  enforcement: "next-start",
  failureReason: null,
  downloadUrl: "https://downloads.example/oxlen-0.13.0",
  releaseNotes: null,
  ...over,
});

describe("announce once per version", () => {
  it.each([
    { name: "an available version not yet announced", s: status(), announced: null, dismissed: null, candidate: "0.13.0" },
    { name: "a required version", s: status({ state: "update-required" }), announced: null, dismissed: null, candidate: "0.13.0" },
    { name: "the version already announced", s: status(), announced: "0.13.0", dismissed: null, candidate: null },
    { name: "a dismissed available version", s: status(), announced: null, dismissed: "0.13.0", candidate: null },
    { name: "a dismissed version that became required", s: status({ state: "update-required" }), announced: null, dismissed: "0.13.0", candidate: "0.13.0" },
    { name: "a newer version after a dismissal", s: status({ availableVersion: "0.14.0" }), announced: "0.13.0", dismissed: "0.13.0", candidate: "0.14.0" },
    { name: "no available version", s: status({ availableVersion: null }), announced: null, dismissed: null, candidate: null },
    { name: "a failed check", s: status({ state: "check-failed" }), announced: null, dismissed: null, candidate: null },
    { name: "an up-to-date state", s: status({ state: "up-to-date" }), announced: null, dismissed: null, candidate: null },
  ])("$name", ({ s, announced, dismissed, candidate }) => {
    expect(announceCandidate(s, announced, dismissed)).toBe(candidate);
  });
});

describe("notice", () => {
  it.each([
    { name: "available: the band", s: status(), dismissed: null, kind: "band", tone: "available" },
    { name: "available and dismissed: nothing", s: status(), dismissed: "0.13.0", kind: "none" },
    { name: "available without a version, nothing dismissed: the band", s: status({ availableVersion: null }), dismissed: null, kind: "band", tone: "available" },
    { name: "available without a version after a dismissal: the band", s: status({ availableVersion: null }), dismissed: "0.13.0", kind: "band", tone: "available" },
    { name: "a later version after a dismissal: the band again", s: status({ availableVersion: "0.14.0" }), dismissed: "0.13.0", kind: "band", tone: "available" },
    { name: "required cannot be dismissed", s: status({ state: "update-required" }), dismissed: "0.13.0", kind: "band", tone: "required" },
    { name: "required now: the gate", s: status({ state: "update-required", enforcement: "now" }), dismissed: null, kind: "gate" },
    { name: "a failed check: no band", s: status({ state: "check-failed" }), dismissed: null, kind: "none" },
  ])("$name", ({ s, dismissed, kind, tone }) => {
    const shown = noticeShown(s, dismissed);
    expect(shown.kind).toBe(kind);
    if (shown.kind === "band") expect(shown.notice.tone).toBe(tone);
  });

  it("tells a required update for the next start in the longer sentence", () => {
    const shown = noticeShown(status({ state: "update-required" }), null);
    expect(shown.kind === "band" && shown.notice.detail).toBe(
      "Versão 0.13.0 disponível. Você está na 0.12.1. Ela será exigida na próxima vez que você abrir o Oxlen — seus painéis continuam abertos até lá.",
    );
  });
});

describe("bell", () => {
  it.each([
    { s: status(), entries: [{ tone: "available", title: "Atualização disponível", body: "Versão 0.13.0 disponível. Você está na 0.12.1." }] },
    { s: status({ state: "check-failed", failureReason: "sem rede." }), entries: [{ tone: "failed", title: "Não deu para verificar atualizações", body: "sem rede. O app continua funcionando normalmente." }] },
    { s: status({ state: "check-failed" }), entries: [{ tone: "failed", title: "Não deu para verificar atualizações", body: "O app continua funcionando normalmente." }] },
    { s: status({ state: "up-to-date" }), entries: [] },
    { s: null, entries: [] },
  ])("$s.state", ({ s, entries }) => {
    expect(bellEntries(s)).toEqual(entries);
  });
});

describe("release notes and stored versions", () => {
  it("dates the notes in the long Brazilian form, and leaves out a date that is not one", () => {
    expect(releaseNotesView({ version: "0.13.0", publishedAt: "2026-03-05T12:00:00Z", highlights: ["a"] })).toEqual({
      title: "O que mudou na versão 0.13.0",
      publishedLabel: "Publicada em 5 de março de 2026",
      highlights: ["a"],
    });
    expect(releaseNotesView({ version: "1", publishedAt: "ontem", highlights: [] })?.publishedLabel).toBeNull();
    expect(releaseNotesView(null)).toBeNull();
  });

  it.each([
    [null, null],
    ["", null],
    ["   ", null],
    [" 0.13.0 ", "0.13.0"],
  ])("stored %j reads as %j", (raw, version) => expect(storedVersion(raw)).toBe(version));

  it("reads a status and refuses what is not one", () => {
    expect(parseUpdateStatus({ state: "update-available", availableVersion: "1", installedVersion: "0" })).toMatchObject({
      enforcement: "",
      releaseNotes: null,
      downloadUrl: null,
    });
    expect(parseUpdateStatus({ availableVersion: "1" })).toBeNull();
  });
});
