import { PALETTE as P } from "./palette";

export type HairStyle =
  | "bun"
  | "long"
  | "ponytail"
  | "afro"
  | "curly"
  | "buzz"
  | "bob"
  | "mohawk"
  | "cap"
  | "beanie"
  | "headphones"
  | "short";

/** One member of the office's cast: who it is, how it looks and what it says while it works. */
export interface Character {
  id: string;
  name: string;
  role: string;
  skin: string;
  hair: string;
  hairStyle: HairStyle;
  shirt: string;
  shirtShade: string;
  trousers: string;
  glasses: boolean;
  beard: boolean;
  line: string;
}

export const BOSS: Character = {
  id: "helena",
  name: "Helena",
  role: "Orquestradora",
  skin: "#c98d63",
  hair: "#2f2622",
  hairStyle: "bun",
  shirt: P.accent,
  shirtShade: P.accentDark,
  trousers: "#2b2e37",
  glasses: false,
  beard: false,
  line: "Quem precisa de mim agora?",
};

/** The staff, by desk index 0 to 11. */
export const STAFF: readonly Character[] = [
  { id: "caio", name: "Caio", role: "Backend", skin: "#e0ac7e", hair: "#3a2a1e", hairStyle: "short", shirt: P.mind, shirtShade: P.mindDark, trousers: "#31353f", glasses: true, beard: true, line: "Isso é race condition, não flake." },
  { id: "jorge", name: "Jorge", role: "SRE · Infra", skin: "#6f4630", hair: "#1f1a18", hairStyle: "afro", shirt: P.ok, shirtShade: P.okDark, trousers: "#2b2e37", glasses: false, beard: false, line: "terraform plan limpo. Podem respirar." },
  { id: "bia", name: "Bia", role: "QA", skin: "#d99f75", hair: "#8a6a3c", hairStyle: "cap", shirt: P.alert, shirtShade: P.alertDark, trousers: "#31353f", glasses: false, beard: false, line: "Quebrei de novo. De propósito." },
  { id: "livia", name: "Lívia", role: "Design", skin: "#f0bf95", hair: "#c05a3a", hairStyle: "long", shirt: P.warn, shirtShade: "#a87e35", trousers: "#2b2e37", glasses: false, beard: false, line: "Esse vermelho está pedindo permissão?" },
  { id: "otto", name: "Otto", role: "DBA", skin: "#e8c39e", hair: "#c8c3bd", hairStyle: "buzz", shirt: "#6b7280", shirtShade: "#4b5563", trousers: "#31353f", glasses: false, beard: false, line: "Índice antes de reclamar da query." },
  { id: "nina", name: "Nina", role: "Segurança", skin: "#c98d63", hair: "#241d1a", hairStyle: "bob", shirt: P.mind, shirtShade: P.mindDark, trousers: "#2b2e37", glasses: true, beard: false, line: "Esse token vive tempo demais." },
  { id: "davi", name: "Davi", role: "Frontend", skin: "#d99f75", hair: "#2b2320", hairStyle: "mohawk", shirt: P.ok, shirtShade: P.okDark, trousers: "#31353f", glasses: false, beard: false, line: "Coloquei um easing aqui, olha." },
  { id: "lara", name: "Lara", role: "Dados", skin: "#f2ceac", hair: "#e0c579", hairStyle: "ponytail", shirt: P.accent, shirtShade: P.accentDark, trousers: "#2b2e37", glasses: true, beard: false, line: "O custo dobrou na terça, não hoje." },
  { id: "teo", name: "Téo", role: "DevRel", skin: "#e8b98d", hair: "#191512", hairStyle: "headphones", shirt: P.alert, shirtShade: P.alertDark, trousers: "#31353f", glasses: false, beard: false, line: "Gravei isso, vira demo amanhã." },
  { id: "marta", name: "Marta", role: "Produto", skin: "#e0ac7e", hair: "#4a3220", hairStyle: "bob", shirt: "#6b7280", shirtShade: "#4b5563", trousers: "#2b2e37", glasses: false, beard: false, line: "Fica pra v2. Prometo que fica." },
  { id: "ruy", name: "Ruy", role: "Suporte", skin: "#8a5a3c", hair: "#20191a", hairStyle: "beanie", shirt: P.warn, shirtShade: "#a87e35", trousers: "#31353f", glasses: false, beard: true, line: "Tem três pessoas com o mesmo erro." },
  { id: "iara", name: "Iara", role: "ML", skin: "#f0bf95", hair: "#7a4ea8", hairStyle: "curly", shirt: P.mind, shirtShade: P.mindDark, trousers: "#2b2e37", glasses: false, beard: false, line: "Overfit lindo. Inútil, mas lindo." },
];

/** The staff character of a desk index, or null for an index outside 0 to 11. */
export const staffCharacter = (deskIndex: number): Character | null =>
  Number.isInteger(deskIndex) && deskIndex >= 0 ? (STAFF[deskIndex] ?? null) : null;
