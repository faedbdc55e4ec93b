/** Texts of the model identity rules and the local image tools, as the panels and settings show them. */
export const catalogueTexts = {
  unknownVendor: "Empresa desconhecida",
  effortFromSpawn: (effort: string) => `Esforço ${effort}, pedido no spawn.`,
  effortFromModelId: (effort: string) => `Esforço ${effort}, embutido no sufixo do id do modelo.`,
  effortFromDefault: (effort: string, displayName: string, origin: string) =>
    `Esforço ${effort}, padrão do ${displayName} lido de ${origin}.`,
  effortDefaultPrefix: "Esforço default: ",
  effortDefaultUnsupported: (displayName: string, origin: string) =>
    `o ${displayName} não aceita esforço na linha de comando, só o ${origin} fixa um nível.`,
  effortDefaultModelId: (displayName: string) =>
    `o ${displayName} embute o nível no sufixo do id do modelo, e este id não traz nenhum.`,
  effortDefaultSpawn: (displayName: string) => `o spawn não pediu esforço e vale o padrão do ${displayName}.`,
  imageToolSentence: (displayName: string) =>
    `Ferramenta de imagem: ${displayName}. O CLI acima apenas executa o comando que a chama.`,
  noModel: (displayName: string, origin: string, familyLabel: string) =>
    `O spawn não pediu modelo e o app não leu o padrão do ${displayName} em ${origin}. ${familyLabel} é a família que este CLI serve.`,
  modelFromDefault: (displayName: string, origin: string) =>
    `. O spawn não pediu modelo: este é o padrão do ${displayName}, lido de ${origin}.`,
  imageToolNotProbed: "O app ainda não sondou esta ferramenta nesta sessão.",
} as const;
