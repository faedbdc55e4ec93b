/** The sign-in window's texts. */
export const signInTexts = {
  heading: "Oxlen",
  logoFrameTitle: "Oxlen — nove CLIs enviando energia à logo",
  buildDevelopment: "Build de desenvolvimento",
  buildRelease: "Build de teste",
  talksTo: (address: string) => ` — fala com ${address}`,

  doubleTitle: "Modo de demonstração, sem servidor",
  doubleDetail:
    "Este app não está ligado a nenhum servidor do Oxlen. A entrada é simulada aqui dentro, com uma conta inventada, e nada do que aparece depois vem do servidor.",
  unconfiguredTitle: "Falta dizer qual é o servidor",
  unconfiguredDetail:
    "Esta versão do app não sabe com qual servidor do Oxlen falar, e não vai fingir que sabe. A entrada fica indisponível até os endereços serem configurados. São dois: o da API, que responde a sessão, e o do site, onde a entrada por e-mail acontece.",
  unconfiguredFileLabel: "Escreva os dois endereços neste arquivo e abra o app de novo",
  unconfiguredExample:
    '{"apiBaseUrl": "https://api.endereco-do-servidor.exemplo", "webAppUrl": "https://site.endereco-do-servidor.exemplo"}',

  failurePrefix: "Falha na entrada: ",

  entryLabel: "Entrar ou criar sua conta",
  entryLine: "O Oxlen abre com a sua conta. A entrada acontece no seu navegador e volta para o app.",
  signIn: "Entrar",
  signUp: "Criar conta",
  entryNote: "Os dois abrem a página do Oxlen no seu navegador e voltam para cá quando terminar.",

  pendingHeading: "Terminando a entrada no navegador",
  pendingOpened: "Conclua a entrada na aba que abriu. O app continua nesta tela até ela voltar.",
  pendingNotOpened:
    "Não foi possível abrir o navegador deste computador. Copie o endereço abaixo e abra a entrada à mão.",
  addressLabel: "Endereço da entrada, para abrir à mão",
  cancel: "Cancelar a entrada",
} as const;
