/** Texts of the "Aparência" section. */
export const appearanceTexts = {
  title: "Aparência",
  themeTitle: "Tema",
  themeHelp:
    "A escolha vale para a janela inteira e volta igual na próxima abertura; “Sistema” acompanha o tema do sistema operacional enquanto o app está aberto.",
  themePickerLabel: "Tema",
  dark: "Escuro",
  light: "Claro",
  system: "Sistema",
  systemNow: (resolved: string) => `Sistema, agora ${resolved}`,
  officeTitle: "Animação do Escritório",
  officeHelp:
    "Ligada, a sala em pixel art anima os personagens. Desligada, a sala fica parada e o tempo de processador volta para os terminais. De um jeito ou de outro, o app respeita a preferência de menos movimento do sistema operacional: com ela ativa a sala não anima, mesmo com esta chave ligada.",
  officeSwitch: "Animar a sala do Escritório",
  officeReducedMotion: "O sistema operacional está pedindo menos movimento agora, então a sala está parada.",
  usageTitle: "Barra de uso",
  usageHelp:
    "Ligada, as cotas das CLIs ficam na área de status da barra do sistema, ao lado do relógio. Desligada, o item some da barra. A medição continua de qualquer jeito: o painel de uso e o travik-ctl quota leem a mesma fonte, e parar a coleta apagaria os dois.",
  usageSwitch: "Mostrar o uso na barra de menus",
  usageLoadFailed: "Falha ao carregar a barra de uso.",
  usageSaveFailed: "Falha ao salvar a barra de uso.",
} as const;
