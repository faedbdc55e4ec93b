/** Texts of the voice settings page and of the dictation indicator. */
export const voiceTexts = {
  // The settings page.
  title: "Voz",
  intro: "Segure a tecla escolhida, fale, solte: o texto entra no painel que estiver com o cursor.",
  saving: "Salvando…",
  saved: "Configuração salva.",
  saveFailed: "Não foi possível guardar a configuração de voz.",
  loading: "Carregando a configuração de voz…",
  loadFailed: "Não foi possível ler a configuração de voz.",
  retryPage: "Tentar novamente",
  pageConsole: "Erro ao renderizar a configuração de voz:",

  providerTitle: "Provedor",
  providerHelp:
    "A transcrição roda na Groq. A chave viaja desta tela para o processo principal e nunca volta: aqui você vê apenas se existe uma guardada.",
  groq: "Groq",
  groqReady: "Groq pronta",
  groqMissingKey: "Falta a chave",
  noEncryption:
    "O app não conseguiu criar a chave que criptografa segredos: a chave da Groq fica guardada em texto puro dentro dos dados privados do app.",
  enabled: "Ativar captura por voz",
  enabledHelp: "Desligado, a tecla de atalho não faz nada e o microfone nunca é aberto.",

  apiKeyTitle: "Chave da API",
  apiKeyField: "Chave da Groq",
  apiKeyStoredHelp:
    "Uma chave já está guardada. O valor nunca volta do processo principal — escrever outra substitui a atual.",
  apiKeyMissingHelp:
    "Cole a chave criada no console da Groq. Ela é escrita no processo principal e nunca volta para esta tela.",
  saveKey: "Salvar chave",
  removeKey: "Remover chave",
  confirmRemoval: "Confirmar remoção",
  cancel: "Cancelar",
  keySaved: "Chave guardada. A transcrição já pode usá-la.",
  keySaveFailed: "Não foi possível guardar a chave da Groq.",
  keyRemoved: "Chave apagada. A transcrição para até você guardar outra.",
  keyRemoveFailed: "Não foi possível apagar a chave da Groq.",

  microphoneTitle: "Microfone",
  inputDevice: "Dispositivo de entrada",
  systemDefault: "Padrão do sistema",
  unnamedInput: "Entrada sem nome",
  inputDeviceHelp:
    "A ditada abre este microfone. “Padrão do sistema” segue o que estiver escolhido nas configurações de som do sistema, que nem sempre é um microfone: um dispositivo virtual de roteamento entrega silêncio, e silêncio faz a transcrição inventar frases.",
  chosenVirtual: "Este é um dispositivo virtual de roteamento de áudio: ele costuma entregar silêncio, não a sua voz.",
  someVirtual: (labels: string) =>
    `Esta máquina tem dispositivos virtuais de áudio (${labels}). Se o padrão do sistema for um deles, a ditada sai muda: teste antes de falar.`,
  testMicrophone: "Testar microfone",
  testing: "Ouvindo… fale agora",
  testMeter: "Nível do microfone durante o teste",
  testNote:
    "Abre o microfone escolhido por alguns segundos e mostra o nível. Se a barra não se mexer enquanto você fala, este dispositivo não capta a sua voz.",
  testOpenFailed:
    "Não foi possível abrir este microfone. Verifique a permissão nas configurações de privacidade do sistema, em Microfone.",
  testUnmeasurable:
    "O microfone abriu, mas este webview não deixou medir o nível. Grave uma frase curta para conferir o resultado.",
  testSilent: (label: string) =>
    `Nenhum som chegou de "${label}" durante o teste. Se você falou, este dispositivo não está captando: escolha outro acima — dispositivos virtuais de áudio entregam silêncio.`,
  testCaptured: "Som captado. Este microfone está pronto para a ditada.",

  behaviourTitle: "O que fazer com a fala",
  mode: "Modo",
  dictate: "Ditar",
  dictateHelp: "O painel recebe o texto no mesmo idioma que você falou.",
  translate: "Traduzir",
  translateHelp: "Você fala em qualquer idioma e o painel recebe inglês.",
  model: "Modelo",
  modelHelp:
    "A tradução usa sempre whisper-large-v3: é o único modelo que a Groq aceita em /audio/translations, e ele entra no lugar deste quando o modo é Traduzir.",
  spokenLanguage: "Idioma falado",
  replyLanguage: "Idioma da resposta",
  replySpoken: "Idioma falado",
  replyEnglish: "Inglês",
  replyLanguageHelp:
    "No modo Traduzir o prompt sempre chega em inglês ao painel. “Idioma falado” acrescenta um pedido para que a CLI responda no idioma que você falou; “Inglês” deixa a conversa inteira em inglês.",

  captureTitle: "Como falar",
  capture: "Captura",
  hold: "Segurar",
  holdHelp: "Grava enquanto a tecla estiver pressionada e transcreve ao soltar.",
  toggle: "Alternar",
  toggleHelp: "Um toque começa a gravar, o toque seguinte transcreve.",
  hotkey: "Tecla",
  pressHotkey: "Pressione a tecla que quer usar…",
  changeHotkey: "Alterar tecla",
  hotkeyHelp: "Segure esta tecla para falar. Pressione a combinação que quer usar; Esc cancela a troca.",
  submitOnInsert: "Enviar o texto assim que ele chegar",
  submitOnInsertHelp:
    "Ligado, o texto é enviado ao CLI assim que chega. Desligado, ele fica no prompt do painel para você revisar e apertar Enter.",

  vocabularyTitle: "Vocabulário",
  vocabulary: "Palavras que a transcrição precisa acertar",
  vocabularyHelp:
    "Nomes próprios que a transcrição costuma errar. No modo Traduzir o app remove o ponto final antes de enviar: com ponto, a Groq entende o prompt como frase encerrada e devolve o áudio sem traduzir.",

  // The dictation indicator.
  recording: "Gravando",
  transcribing: "Transcrevendo…",
  level: "Nível do microfone",
  indicatorLoadFailed: "Não foi possível ler a configuração de voz. A captura por voz está fora do ar.",
  indicatorRetry: "Tentar de novo",
  indicatorConsole: "Erro ao preparar a captura por voz:",

  // Dictation failures.
  noFocus: "Nenhum painel está focado. Clique no painel que deve receber o texto e fale de novo.",
  noFormat: "Este sistema não grava nenhum formato de áudio aceito pela transcrição.",
  noCapture:
    "Esta janela não tem acesso ao microfone. Reabra o app; se continuar, a permissão de captura não chegou ao webview.",
  blocked:
    "O acesso ao microfone está bloqueado para este app. Libere-o nas configurações de privacidade do sistema, em Microfone, e tente de novo.",
  noInputDevice:
    "Nenhum dispositivo de entrada de áudio foi encontrado. Conecte um microfone e escolha a entrada nas configurações de som do sistema.",
  defaultSource: "a entrada de áudio padrão",
  notDelivering: (source: string) =>
    `O microfone não entregou áudio — ${source} não produziu nada. Verifique a permissão nas configurações de privacidade do sistema, em Microfone, e escolha outro dispositivo em Configurações > Voz.`,
  deviceUnavailable:
    "O microfone escolhido nas configurações não está disponível. Conecte-o de novo ou escolha outro em Configurações > Voz.",
  openFailed: "Não foi possível abrir o microfone. Autorize o acesso e tente de novo.",
  recorderFailed: "A gravação falhou no meio do caminho. Tente de novo.",
  nothingRecorded: "Nada foi gravado. Segure a tecla um instante a mais e fale perto do microfone.",
  tooLarge: "A gravação passou do tamanho que a transcrição aceita. Fale em trechos mais curtos.",
  mute: (source: string) =>
    `A gravação saiu muda: nenhum som chegou de ${source}, então nada foi enviado para a transcrição. Escolha outro microfone em Configurações > Voz e use o teste de microfone de lá.`,
  noAnswer: "A transcrição não respondeu. Tente de novo em alguns segundos.",
  nothingUnderstood: "Nada foi entendido no que você falou. Tente de novo.",
} as const;
