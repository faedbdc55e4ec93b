import { describe, expect, it } from "vitest";
import { uniqueNonEmpty } from "../skills/definition";
import { skillDefinition } from "../skills/definition";
import { connectionDetail, connectionOf, deliverySentences, derivedSecrets, isConnected, listInText } from "./connection";
import { mcpDefinition, type McpForm } from "./definition";
import { cleanupWarning, failureLine, progressLine, type McpLoginAttempt } from "./McpBrowserLogin";
import type { McpCatalogEntry, McpCredentialState } from "./model";

const entry = (change: Partial<McpCatalogEntry>): McpCatalogEntry => ({
  id: "srv",
  name: "Servidor",
  description: "",
  source: "installed",
  enabled: true,
  requestOnly: false,
  tags: [],
  server: { transport: "stdio", command: "srv", args: [], env: {} },
  authKind: "none",
  secrets: [],
  ...change,
});

const form = (change: Partial<McpForm>): McpForm => ({
  id: " meu-mcp ",
  name: " Meu MCP ",
  description: " d ",
  tags: [],
  transport: "stdio",
  command: " srv ",
  args: [],
  env: [],
  url: "",
  headers: [],
  ...change,
});

describe("install definition", () => {
  it("trims, drops empty and repeated tags, keeps repeated arguments, and the last of a repeated key", () => {
    const definition = mcpDefinition(
      form({
        tags: [" git ", "", "git", "ops"],
        args: [" --a ", "", "--a"],
        env: [
          { key: " TOKEN ", value: " first " },
          { key: "  ", value: "dropped" },
          { key: "TOKEN", value: "second" },
        ],
        headers: [{ key: "X", value: "kept out" }],
      }),
    );
    expect(definition).toEqual({
      id: "meu-mcp",
      name: "Meu MCP",
      description: "d",
      tags: ["git", "ops"],
      server: { transport: "stdio", command: "srv", args: ["--a", "--a"], env: { TOKEN: "second" } },
    });
  });

  it("sends only the chosen transport, with header keys blank after trimming dropped", () => {
    const definition = mcpDefinition(
      form({
        transport: "http",
        url: " https://x.example/mcp ",
        args: ["never sent"],
        headers: [
          { key: "Authorization", value: " Bearer t " },
          { key: "   ", value: "v" },
        ],
      }),
    );
    expect(definition.server).toEqual({ transport: "http", url: "https://x.example/mcp", headers: { Authorization: " Bearer t " } });
  });

  it("splits a skill's tags at commas, trimmed, each once", () => {
    expect(skillDefinition({ id: " a ", name: " N ", description: "d", tags: " x , ,y,x ", content: " c " })).toEqual({
      id: "a",
      name: "N",
      description: "d",
      tags: ["x", "y"],
      content: "c",
    });
    expect(uniqueNonEmpty([])).toEqual([]);
  });
});

describe("connection of an entry", () => {
  it("derives a required secret from a placeholder in an environment value", () => {
    const stdio = entry({
      server: { transport: "stdio", command: "srv", args: [], env: { API: "prefix ${travik.secret:API_KEY}", OTHER: "${travik.secret:API_KEY}" } },
    });
    expect(derivedSecrets(stdio)).toEqual([
      { secretId: "API_KEY", label: "API_KEY", required: true, placement: { kind: "env", variable: "API" }, stored: false, protection: null },
    ]);
    const connection = connectionOf(stdio, undefined, undefined);
    expect(connection).toMatchObject({ kind: "secret", connected: false, missingLabels: ["API_KEY"] });
    expect(connectionDetail(connection)).toBe("Falta guardar: API_KEY.");
  });

  it("keeps declared secrets first and places header placeholders in their header", () => {
    const http = entry({
      server: { transport: "http", url: "u", headers: { Authorization: "${travik.secret:A} ${travik.secret:B}" } },
      secrets: [{ id: "A", label: "Chave A", required: false, placement: { kind: "header", header: "X-A" } }],
    });
    expect(derivedSecrets(http).map((s) => [s.secretId, s.required, s.placement])).toEqual([
      ["A", false, { kind: "header", header: "X-A" }],
      ["B", true, { kind: "header", header: "Authorization" }],
    ]);
  });

  it.each<{ name: string; entry: McpCatalogEntry; credentials?: McpCredentialState; connected: boolean; detail: string }>([
    {
      name: "an entry without server",
      entry: entry({ server: null }),
      connected: true,
      detail: "Este MCP entrega só instruções ao painel: não inicia servidor nem pede credencial.",
    },
    {
      name: "no secret at all",
      entry: entry({}),
      connected: true,
      detail: "Nenhuma credencial pendente para este MCP.",
    },
    {
      name: "an oauth entry with no state and no required secret",
      entry: entry({ authKind: "oauth" }),
      connected: true,
      detail: "Conectado na CLI padrão do app. O login vale para todos os painéis que rodam nessa CLI, inclusive os que você abrir depois.",
    },
    {
      name: "two missing secrets named by their labels",
      entry: entry({}),
      credentials: {
        mcpId: "srv",
        readiness: "missing",
        missingSecretIds: ["A", "B", "C"],
        secrets: ["A", "B"].map((id) => ({
          secretId: id,
          label: `Chave ${id}`,
          required: true,
          placement: { kind: "env" as const, variable: id },
          stored: false,
          protection: null,
        })),
      },
      connected: false,
      detail: "Faltam guardar: Chave A, Chave B e C.",
    },
  ])("$name", ({ entry: given, credentials, connected, detail }) => {
    const connection = connectionOf(given, credentials, undefined);
    expect([isConnected(connection), connectionDetail(connection)]).toEqual([connected, detail]);
  });

  it.each([
    [{ cliId: "claude", authorizedVia: "claude", readiness: "ready", loginSupported: true }, "Conectado no Claude Code. O login vale para todos os painéis que rodam nessa CLI, inclusive os que você abrir depois."],
    [{ cliId: "claude", authorizedVia: "codex", readiness: "ready", loginSupported: true }, "Conectado no Claude Code, com o login que vive no Codex. Se você sair do Codex, este MCP para de funcionar aqui também."],
    [{ cliId: null, authorizedVia: null, readiness: "missing", loginSupported: true }, "Este MCP conecta por login no navegador, não por token. Você autoriza uma vez na CLI padrão do app e o login vale para todos os painéis que rodam nessa CLI, inclusive os que abrir depois."],
    [{ cliId: "kimi", authorizedVia: null, readiness: "missing", loginSupported: false }, "Este MCP conecta por login no navegador, e a CLI padrão do app (Kimi) não faz esse login. Escolha outra CLI padrão em Configurações para conectar este MCP."],
  ])("browser login %j", (state, detail) => {
    expect(connectionDetail(connectionOf(entry({ authKind: "oauth" }), undefined, { mcpId: "srv", ...state }))).toBe(detail);
  });

  it.each([
    [[], ""],
    [["a"], "a"],
    [["a", "b"], "a e b"],
    [["a", "b", "c"], "a, b e c"],
  ])("list %j in running text", (items, text) => {
    expect(listInText(items)).toBe(text);
  });

  it("groups the programs by how they receive the catalogue", () => {
    expect(deliverySentences()).toBe(
      "Só Claude Code, Codex e Qwen Code garantem “somente estes MCPs”. Grok, opencode e Cursor recebem os MCPs habilitados do app somados aos MCPs pessoais do usuário. Kimi e Antigravity não recebem nenhum MCP deste catálogo.",
    );
  });
});

describe("browser login lines", () => {
  const attempt = (change: Partial<McpLoginAttempt>): McpLoginAttempt => ({
    phase: null,
    authorizationUrl: null,
    output: "",
    outcome: null,
    message: null,
    cleanupFailed: false,
    redirectDelivered: null,
    ...change,
  });

  it.each<[Partial<McpLoginAttempt>, boolean, string]>([
    [{ phase: "awaiting-authorization" }, false, "Esperando você autorizar no navegador. Deixe esta janela aberta até terminar."],
    [{ phase: "awaiting-authorization" }, true, "Esperando você autorizar no navegador. Se o navegador já terminou e o app não recebeu nada, cole abaixo o endereço para onde ele foi."],
    [{ phase: "finishing", outcome: "failed" }, false, "Concluindo o login…"],
    [{ outcome: "cancelled" }, false, "Login cancelado. Nada foi alterado."],
    [{}, false, ""],
  ])("progress of %j (recovery %s)", (change, recovery, line) => {
    expect(progressLine(attempt(change), recovery)).toBe(line);
  });

  it.each<[Partial<McpLoginAttempt>, string | null]>([
    [{ outcome: "authorized", cleanupFailed: true, message: "Apague a entrada tmp-1." }, "O login funcionou, mas sobrou um registro temporário na sua configuração pessoal da CLI. Apague a entrada tmp-1."],
    [{ outcome: "failed", cleanupFailed: true, message: "falhou" }, "O login funcionou, mas sobrou um registro temporário na sua configuração pessoal da CLI."],
    [{ outcome: "authorized", cleanupFailed: false, message: "x" }, null],
  ])("clean-up warning of %j", (change, warning) => {
    expect(cleanupWarning(attempt(change))).toBe(warning);
  });

  it.each<[Partial<McpLoginAttempt>, string | null]>([
    [{ outcome: "failed", message: "O navegador fechou antes da autorização." }, "O navegador fechou antes da autorização."],
    [{ outcome: "failed", message: null }, "O login não foi concluído."],
    [{ outcome: "failed", message: "" }, "O login não foi concluído."],
    [{ outcome: "failed", message: "  " }, "O login não foi concluído."],
    [{ outcome: "cancelled", message: "" }, null],
  ])("failure line of %j", (change, line) => {
    expect(failureLine(attempt(change))).toBe(line);
  });
});
