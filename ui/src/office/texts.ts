import type { Activity } from "./scene";

/** Texts of the virtual office. */
export const officeTexts = {
  title: "Escritório",
  bossRoom: "Sala do Boss",
  noBoss: "Esta workstation está sem maestro: a sala do Boss está vazia.",
  desks: "Mesas do time",
  noStaff: "Nenhum painel aberto: o escritório ainda não tem funcionário.",
  departed: "Já foram embora",
  as: (name: string, role: string) => `como ${name} · ${role}`,
  noDesk: "sem mesa no escritório",
  desk: (deskIndex: number) => `mesa ${deskIndex + 1}`,
  bossLocation: "na sala dele",
  outside: "fora da sala",
  speech: (text: string) => `“${text}”`,
  tasksFailed: "Não deu para ler o que cada painel está fazendo.",
  retry: "Tentar de novo",
  tasksConsole: "Erro ao ler o que cada painel está fazendo:",

  picture: "Escritório virtual",
  emptyRoom: "Escritório virtual: a sala está vazia.",
  maestroInRoom: (name: string) => `o maestro ${name} na sala dele`,
  peopleInHall: (n: number) => (n === 1 ? "1 pessoa no salão" : `${n} pessoas no salão`),
  pictureName: (parts: readonly string[]) => `Escritório virtual: ${parts.join(" e ")}.`,

  sleeping: "zzZZzz",
  standingWork: "Sem mesa livre. Trabalhando em pé.",
} as const;

export const ACTIVITY_LABELS: Readonly<Record<Activity, string>> = {
  arriving: "chegando",
  working: "trabalhando",
  delivering: "entregando ao Boss",
  "awaiting-review": "esperando a conferência do Boss",
  reworking: "refazendo",
  leaving: "indo embora",
  sleeping: "dormindo",
};

/** Where a staff member is while doing an activity; null when the activity names no place. */
export function staffLocation(activity: Activity, deskIndex: number): string | null {
  switch (activity) {
    case "arriving":
      return "entrando na sala";
    case "working":
      return null;
    case "delivering":
      return "a caminho da sala do Boss";
    case "awaiting-review":
      return "na sala do Boss";
    case "reworking":
      return deskIndex >= 0 && deskIndex <= 11 ? `voltando para a mesa ${deskIndex + 1}` : "voltando ao trabalho";
    case "leaving":
      return "saindo pela porta";
    case "sleeping":
      return "cochilando na cadeira";
  }
}

/** The canned phrases of each activity when no task or report line applies. */
export const STAFF_PHRASES: Readonly<Partial<Record<Activity, readonly string[]>>> = {
  arriving: ["Cheguei. Ligando o PC.", "Bom dia. Já sento.", "Cheguei agora. Me passa o contexto?"],
  delivering: ["Terminei. Levando pro Boss.", "Saiu. Vou entregar na mão.", "Fechei a minha parte. Toma."],
  "awaiting-review": ["Entreguei. Esperando o aceite.", "Tá com ele. Aguardo a conferência.", "Entregue. Agora é com o Boss."],
  reworking: ["Voltei pra mesa. Tem mais.", "Chegou recado novo. Retomando.", "Reabriram comigo. Segunda rodada."],
  leaving: ["Peguei minhas coisas. Falou.", "Encerrei por aqui.", "Fechando o painel. Até."],
};

export const BOSS_PHRASES: Readonly<Partial<Record<Activity, readonly string[]>>> = {
  arriving: ["Cheguei. Quem começa?"],
  delivering: ["Levando o resultado pra você."],
  "awaiting-review": ["Relatório na sua mão. Aguardo."],
  reworking: ["Você pediu mais. Retomando."],
  leaving: ["Fechando a orquestra."],
};
