import { entryOf } from "../../state/tables";

// Looked up by the phase the core reports, which may be any text.
const phases: Readonly<Record<string, string>> = {
  starting: "Preparando o login…",
  "opening-browser": "Abrindo a página de login no Firefox…",
  "awaiting-authorization": "Esperando você entrar no Firefox e clicar em “Authorize CLI Login”. Deixe esta tela aberta.",
  saving: "Autorizado. Guardando o login…",
};

/** Texts of the "Consumo do Qwen" section of the CLI settings. */
export const qwenTexts = {
  title: "Consumo do Qwen",
  help:
    "O app lê o consumo do Qwen pela CLI oficial da Alibaba, e ela precisa de um login feito no navegador. O botão abaixo faz esse login do começo ao fim. Ele vale 24 horas: quando vence, o consumo some da tela até você reconectar.",
  noSession: "Sem login: o consumo do Qwen fica em branco até você conectar.",
  cliMissing: "A CLI da Alibaba ainda não está nesta máquina. Instale-a pelo passo 2 do manual abaixo.",
  unreadable: "Não deu para conferir o login agora. Clique em “Conferir de novo”.",
  expiryUnknown:
    "Conectado. Não deu para descobrir quando este login foi feito — ele vale 24 horas a partir do momento em que você o fez.",
  expired: "Este login passou das 24 horas e provavelmente já não vale. Clique em reconectar para voltar a ver o consumo.",
  expiringSoon: (duration: string) => `Conectado, mas por pouco tempo: faltam ${duration}. Quando acabar, é só reconectar.`,
  connected: (duration: string) => `Conectado. Este login deve valer por mais ${duration}.`,
  underAMinute: "menos de 1 minuto",
  minutes: (m: number) => `${m} min`,
  hoursAndMinutes: (h: number, mm: string) => `${h} h ${mm} min`,
  profile: (name: string) => `Perfil da CLI em uso: ${name}.`,
  firefoxTitle: "O Firefox precisa estar instalado",
  firefoxMissing:
    "A última etapa do login só funciona no Firefox, e ele não está nesta máquina. Instale-o com o comando abaixo e volte aqui.",
  notThisSystem: "O botão de conectar não consegue fazer este login neste sistema. Siga o passo a passo abaixo pelo terminal.",
  reconnect: "Reconectar o Qwen",
  connect: "Conectar o Qwen",
  cancel: "Cancelar o login",
  recheck: "Conferir de novo",
  rechecking: "Conferindo…",
  loading: "Conferindo o login do Qwen…",
  loadFailed: "Não foi possível conferir o login do Qwen.",
  consoleFailure: "Erro ao conferir o login do Qwen:",
  connectedMessage: "Conectado. O consumo do Qwen aparece na próxima coleta.",
  /** The line of a login phase; nothing for a phase the page does not know. */
  phase: (phase: string) => entryOf(phases, phase) ?? "",
  copy: "Copiar",
  copied: "Comando copiado.",
  notCopied: "Não foi possível copiar. Selecione o comando e copie à mão.",
  browsersHelp:
    "O Chrome e o Safari bloqueiam a última etapa deste login por segurança, e não há como liberar; o Firefox não bloqueia, e por isso o app usa ele. O conserto depende do fornecedor da CLI:",
  issueLink: "issue 190 do repositório da CLI",
  issueAddress: "https://github.com/aliyun/bailian-cli/issues/190",
  stepsTitle: "Fazer à mão, passo a passo",
  stepsHelp: "Use isto se o botão acima não estiver disponível ou não terminar. Cada passo é uma coisa só, na ordem.",
  steps: [
    {
      title: "Instale o Firefox",
      detail:
        "Só na primeira vez. Abra um terminal e cole o comando abaixo, que instala o Firefox pelo gerenciador de pacotes do Debian. Se preferir, baixe o Firefox pelo site oficial — dá no mesmo.",
      command: { text: "sudo apt install firefox-esr", copyLabel: "Copiar o comando que instala o Firefox" },
    },
    {
      title: "Instale a CLI da Alibaba",
      detail: "Também só na primeira vez. Ainda no terminal, cole o comando abaixo.",
      command: { text: "npm install -g bailian-cli", copyLabel: "Copiar o comando que instala a CLI da Alibaba" },
    },
    {
      title: "Peça o login pelo terminal",
      detail:
        "Cole o comando abaixo. Ele abre uma página de login no seu navegador e fica esperando — não feche o terminal antes de terminar.",
      command: {
        text: "bl auth login --console --console-site international",
        copyLabel: "Copiar o comando que inicia o login do Qwen",
      },
    },
    {
      title: "Se a página não abrir no Firefox, leve o endereço para lá",
      detail:
        "Se ela abriu no Chrome, no Safari, no Arc ou no Brave, copie o endereço da barra, abra o Firefox e cole lá. O terminal continua esperando, e é pelo Firefox que a última etapa funciona.",
      command: null,
    },
    {
      title: "Entre e clique em Authorize CLI Login",
      detail:
        "No Firefox, entre com a conta da Alibaba que assina o plano do Qwen e clique no botão Authorize CLI Login.",
      command: null,
    },
    {
      title: "Confira no terminal e volte aqui",
      detail:
        "O terminal escreve “Config saved to …/.bailian/config.json”. Pronto: volte a esta tela e clique em “Conferir de novo”.",
      command: null,
    },
  ],
  renewalTitle: "Isso vence todo dia",
  renewalText:
    "O login vale 24 horas e não se renova sozinho nesta conta: a renovação automática pertence ao plano de equipe, e este é um plano pessoal. Quando o aviso lá em cima disser que venceu, clique em reconectar — é um clique, e o consumo volta na coleta seguinte.",
  troubleTitle: "Se travar",
  trouble: [
    {
      problem: "A página abriu, você autorizou, e o terminal continuou parado.",
      solution:
        "Isso acontece quando a página foi autorizada em um navegador que bloqueia a etapa final — Chrome, Arc, Brave ou Safari. Copie o endereço da página, abra o Firefox, cole lá e clique em Authorize CLI Login de novo.",
    },
    {
      problem: "O Firefox abriu uma página em branco ou com erro.",
      solution:
        "O login espera até 15 minutos e desiste sem avisar. Se já passou disso, feche a janela, aperte Control + C no terminal e comece de novo pelo passo 3.",
    },
    {
      problem: "O comando bl não é reconhecido pelo terminal.",
      solution:
        "A CLI não está instalada, ou foi instalada para outra versão do Node. Refaça o passo 2 e feche e abra o terminal antes de tentar de novo.",
    },
  ],
  lastResort: "Último recurso: colar o código de acesso à mão",
  lastResortHelp:
    "Use isto só quando o botão e o passo a passo não resolverem. O código é o valor que a página de login tentou entregar ao seu computador, e você o encontra assim:",
  lastResortSteps: [
    "Com a página de login aberta no navegador, aperte Ctrl + Shift + I para abrir as ferramentas do desenvolvedor e vá para a aba Rede.",
    "Clique em Authorize CLI Login. Na lista, procure a linha que aponta para 127.0.0.1.",
    "Abra os detalhes dessa linha, encontre o campo access_token e copie o valor dele.",
    "Cole esse valor no campo abaixo e clique em guardar.",
  ],
  codeLabel: "Código de acesso (access_token) da CLI da Alibaba",
  codePlaceholder: "Cole aqui só o valor de access_token",
  storeCode: "Guardar o código",
  storingCode: "Guardando…",
  codeEmpty: "Cole o código de acesso antes de guardar.",
  codeFailed: "Não foi possível guardar o código.",
  codeWarning:
    "Esse código é uma senha. O app entrega o valor à CLI da Alibaba e pronto: não o guarda, não o mostra de volta e não o escreve em registro nenhum. Não mande esse valor para ninguém.",
} as const;
