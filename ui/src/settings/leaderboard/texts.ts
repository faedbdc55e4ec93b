import type { CandidateAvailability } from "./availability";

/** Texts of the "Model leaderboard" section. */
export const leaderboardTexts = {
  title: "Model leaderboard",
  intro: "Escolha o perfil padrão de desenvolvimento e veja os melhores modelos por tarefa, o custo e a ordem de fallback.",
  routingTitle: "Roteamento por leaderboard",
  routingText: (limit: number) =>
    `As categorias do leaderboard e os candidatos de cada uma, na ordem em que a captura os colocou — quantos a fonte publicar, até o limite de ${limit}. Ao abrir um subagente, o app tenta o 1º colocado utilizável; se o CLI dele não estiver instalado (ou não houver CLI mapeado), desce para o próximo, e assim por diante até o último desta lista. O perfil de desenvolvimento da workstation decide como essa lista é lida: The Best segue a ordem, Eficiência prefere o mais barato entre os que empatam com o líder e Custom só usa os modelos que você marcou. A categoria de geração de imagem roda numa ferramenta de imagem: se nenhuma estiver instalada e autenticada, a tarefa falha dizendo o que fazer, em vez de cair num modelo de texto.`,
  loading: "Carregando categorias do leaderboard…",
  categoriesFailed: "Falha ao carregar as categorias do leaderboard.",
  imageToolsFailed: "Falha ao verificar as ferramentas de geração de imagem.",
  rank: (rank: number) => `${rank}º`,
  noProgram: "—",
  noCost: "sem preço publicado pela fonte",
  costPerTask: (amount: string) => `${amount} por tarefa`,
  noCostExplanation:
    "A captura desta categoria não traz preço por tarefa para este candidato. O perfil Eficiência não consegue compará-lo com os outros e o mantém na ordem do ranking.",
  costExplanation: (source: string) =>
    `Custo médio de uma tarefa completa neste modelo, como publicado por ${source}. É o número que o perfil Eficiência compara: entre os candidatos que empatam com o líder em pontuação, ele escolhe o mais barato.`,
  availability: {
    available: {
      label: "Disponível",
      explanation:
        "O CLI deste candidato está instalado nesta máquina e aceita o modelo/effort dele: pode ser escolhido. Instalado não é o mesmo que autenticado — um CLI sem login abre a tela de login em vez de executar a tarefa.",
    },
    "cli-not-installed": {
      label: "CLI não instalado",
      explanation:
        "O CLI deste candidato existe no app, mas não foi encontrado no PATH desta máquina: o roteamento pula para o próximo colocado.",
    },
    "no-cli-mapping": {
      label: "Sem CLI mapeado",
      explanation:
        "Nenhum CLI suportado pelo app oferece este modelo: este candidato nunca é utilizável, o roteamento pula direto para o próximo colocado.",
    },
    "model-effort-rejected": {
      label: "Modelo/effort recusado",
      explanation:
        "O CLI deste candidato está instalado, mas o adapter do app recusa o modelo/effort da captura: o roteamento pula para o próximo colocado.",
    },
    "model-disabled-by-user": {
      label: "Modelo desativado por você",
      explanation:
        "Você desmarcou este modelo na lista deste CLI, então ele não roda como está na captura. O roteamento sobe para o modelo marcado imediatamente acima dele no mesmo CLI (nunca para um mais fraco); se não houver nenhum, tenta o mesmo modelo pelo opencode, caso você tenha marcado um equivalente lá; só depois disso pula para o próximo colocado.",
    },
    "image-tool-ready": {
      label: "Ferramenta instalada e autenticada",
      explanation:
        "Esta ferramenta gera imagens (não é um CLI de código): está instalada nesta máquina e a credencial dela passou na verificação. Uma tarefa de imagem pode rodar nela agora.",
    },
    "image-tool-unauthenticated": {
      label: "Ferramenta instalada, sem credencial válida",
      explanation:
        "A ferramenta está instalada, mas a credencial está ausente ou foi recusada. O roteamento pula para a próxima ferramenta; se nenhuma estiver pronta, a tarefa de imagem falha dizendo o que autenticar, e nunca cai num modelo de texto.",
    },
    "image-tool-not-installed": {
      label: "Ferramenta de imagem não instalada",
      explanation:
        "A ferramenta de imagem deste candidato não foi encontrada nesta máquina. O roteamento pula para a próxima; se nenhuma estiver pronta, a tarefa de imagem falha dizendo o que instalar, e nunca cai num modelo de texto.",
    },
    "image-tool-unknown": {
      label: "Ferramenta de imagem (verificando…)",
      explanation: "O app ainda está verificando a instalação e a credencial desta ferramenta de imagem.",
    },
    "no-image-tool": {
      label: "Sem ferramenta de imagem",
      explanation:
        "Nenhuma ferramenta de imagem do app gera com este modelo: este candidato nunca é utilizável, o roteamento pula direto para o próximo colocado.",
    },
  } satisfies Record<CandidateAvailability, { label: string; explanation: string }>,
} as const;
