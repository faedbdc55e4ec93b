// Looked up by the step ids and states the core answers, which may be any text.
import { entryOf } from "../../state/tables";

// Looked up by the step ids and states the core reports, which may be any text.
const stepNames: Readonly<Record<string, string>> = {
  binary: "1. Binário",
  authentication: "2. Autenticação",
  models: "3. Modelos",
};
const stepStates: Readonly<Record<string, string>> = { passed: "ok", failed: "falhou", blocked: "aguardando" };

/** Texts of the "CLI config" section. */
export const cliConfigTexts = {
  title: "CLI config",
  intro:
    "Um CLI só pode ser ativado depois de confirmar o executável, a autenticação e uma listagem real de modelos. Cada cartão mostra a etapa bloqueada e como corrigi-la.",
  recheck: "Verificar novamente",
  rechecking: "Verificando...",
  validatingStatus: "Validando binários, autenticação e modelos...",
  summary: (usable: number, total: number, enabled: number) =>
    `${usable} de ${total} CLI(s) configurado(s); ${enabled} habilitado(s) para o roteamento.`,
  detected: "CLIs detectados",

  enabledLoadFailed: "Falha ao carregar os CLIs habilitados.",
  enabledSaveFailed: "Falha ao salvar os CLIs habilitados.",
  allowedLoadFailed: "Falha ao carregar os modelos liberados.",
  allowedSaveFailed: "Falha ao salvar os modelos liberados.",
  orchestratorLoadFailed: "Falha ao carregar o modelo padrão do maestro.",
  orchestratorSaveFailed: "Falha ao salvar o modelo padrão do maestro.",
  listingFailed: "Falha ao listar os modelos deste CLI.",

  cardOpenDetails: (displayName: string) => `Abrir detalhes da validação de ${displayName}`,
  defaultModel: (model: string) => `Modelo padrão: ${model}`,
  configured: "Configurado",
  blocked: "Bloqueado",
  version: (version: string) => `Versão ${version}`,
  versionUnknown: "Versão desconhecida",
  openDetailsHint: "Abrir detalhes da validação",
  enableForRouting: "Habilitar para o roteamento",
  enabledLocked:
    "É o CLI padrão desta máquina, então fica sempre habilitado. Escolha outro padrão para poder desabilitá-lo.",
  disabledNote: "Desabilitado: o roteamento nunca abre painel neste CLI e ele não aparece no brief.",
  useAsDefault: "Usar como CLI padrão",
  revalidate: "Revalidar",
  validating: "Validando...",
  models: (count: number | null) => `Modelos (${count === null ? "todos" : count})`,

  validationTitle: (displayName: string) => `Validação de ${displayName}`,
  validationSummary: "Resultado das três etapas exigidas antes que este CLI possa ser ativado.",
  staleDefault: "Este era o CLI padrão, mas não está mais validado. Corrija a etapa que falhou ou escolha outro CLI.",
  /** A validation step's name, or its id when the step is not one the page knows. */
  stepName: (id: string) => entryOf(stepNames, id) ?? id,
  /** A validation step's state in words, or the state itself when the page does not know it. */
  stepState: (state: string) => entryOf(stepStates, state) ?? state,

  modelsTitle: (displayName: string) => `Modelos de ${displayName}`,

  tableTitle: "Modelo e effort por CLI",
  tableHelp:
    "O que cada adapter declara: os modelos que você pode liberar no cartão acima e os efforts que o CLI aceita. O roteamento por leaderboard escolhe dentro destes limites.",
  tableCaption: "Modelos e efforts aceitos por CLI",
  columnCli: "CLI",
  columnCatalogue: "Catálogo de modelos",
  columnEffort: "Effort",
  defaultSuffix: " (padrão)",
  disabledSuffix: " (desabilitado)",
  dynamicCatalogue: "Catálogo dinâmico: o próprio CLI lista os modelos",
  noCatalogue: "Sem catálogo local: todo valor que o CLI aceita fica liberado",
  effortRefused: "Não aceita effort na linha de comando",
  effortInline: "Definido junto com o modelo, na configuração inline do CLI",
  effortNone: "Sem seleção de effort pelo app",

  sessionTitle: "Sessão dos terminais",
  autonomousLabel: "Modo autônomo — o CLI executa sem pedir confirmação",
  autonomousHelp:
    "O CLI edita arquivos e roda comandos sem confirmar. O diretório de trabalho é a pasta da workstation, mas isso não é um sandbox: um comando ainda alcança o resto da máquina e a rede. Vale para os terminais abertos a partir de agora — inclusive para os subagentes que o roteamento por leaderboard abrir em outro CLI, com a conta e as flags de bypass daquele CLI. Os terminais que já estão rodando não mudam. Pode ser desligado a qualquer momento.",
  autonomousLoadFailed: "Falha ao carregar o modo autônomo.",
  autonomousSaveFailed: "Falha ao salvar o modo autônomo.",
  inheritLabel: "Herdar a configuração pessoal dos CLIs desta máquina",
  inheritHelp:
    "Desligado, cada terminal abre sem a sua configuração pessoal: valem as instruções que o app injeta e os arquivos do próprio projeto. O corte é completo no Claude Code e no Kimi; no Codex e no Grok as skills guardadas na pasta do próprio CLI continuam entrando, porque removê-las exigiria trocar o diretório de configuração e derrubar o seu login — nesses casos o app instrui o subagente a recusar tarefas desviadas para serviços de terceiros. No Antigravity não há corte nenhum: o binário não expõe flags de isolamento, então o terminal sempre abre com a configuração pessoal dessa CLI, com esta opção ligada ou não. Ligado, as skills, os plugins, os servidores MCP, os comandos personalizados e a memória que você configurou nos CLIs voltam a valer dentro do app — e podem redirecionar uma tarefa para serviços e endpoints seus sem que o app peça nada. Vale para os terminais abertos a partir de agora, orquestrador e subagentes; os que já estão rodando não mudam.",
  inheritLoadFailed: "Falha ao carregar a configuração de herança dos CLIs.",
  inheritSaveFailed: "Falha ao salvar a configuração de herança dos CLIs.",
} as const;
