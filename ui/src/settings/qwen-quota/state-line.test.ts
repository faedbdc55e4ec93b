import { describe, expect, it } from "vitest";
import { durationText, stateLine } from "./state-line";

const NOW = Date.UTC(2026, 11, 14, 12, 0, 0);
const session = (remainingMs: number | null) => ({ status: "session-stored" as const, expiresAt: remainingMs === null ? null : NOW + remainingMs });

describe("Qwen login state line", () => {
  it.each([
    [session(10_800_000), "ok", "Conectado. Este login deve valer por mais 3 h 00 min."],
    [session(7_200_001), "ok", "Conectado. Este login deve valer por mais 2 h 00 min."],
    [session(7_200_000), "warn", "Conectado, mas por pouco tempo: faltam 2 h 00 min. Quando acabar, é só reconectar."],
    [session(5_400_000), "warn", "Conectado, mas por pouco tempo: faltam 1 h 30 min. Quando acabar, é só reconectar."],
    [session(30_000), "warn", "Conectado, mas por pouco tempo: faltam menos de 1 minuto. Quando acabar, é só reconectar."],
    [session(0), "warn", "Este login passou das 24 horas e provavelmente já não vale. Clique em reconectar para voltar a ver o consumo."],
    [session(-60_000), "warn", "Este login passou das 24 horas e provavelmente já não vale. Clique em reconectar para voltar a ver o consumo."],
    [session(null), "ok", "Conectado. Não deu para descobrir quando este login foi feito — ele vale 24 horas a partir do momento em que você o fez."],
    [{ status: "no-session" as const, expiresAt: null }, "off", "Sem login: o consumo do Qwen fica em branco até você conectar."],
    [{ status: "cli-missing" as const, expiresAt: NOW + 1 }, "off", "A CLI da Alibaba ainda não está nesta máquina. Instale-a pelo passo 2 do manual abaixo."],
    [{ status: "unreadable" as const, expiresAt: null }, "warn", "Não deu para conferir o login agora. Clique em “Conferir de novo”."],
  ])("%j", (login, tone, text) => {
    expect(stateLine(login, NOW)).toEqual({ tone, text });
  });

  it.each([
    [59_999, "menos de 1 minuto"],
    [60_000, "1 min"],
    [3_599_999, "59 min"],
    [3_600_000, "1 h 00 min"],
    [86_400_000, "24 h 00 min"],
    [7_500_000, "2 h 05 min"],
  ])("%i ms is %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
});
