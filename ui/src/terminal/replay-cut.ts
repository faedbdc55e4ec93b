/** A chunk of live output that may overlap the replayed backlog. */
export interface ReplayChunk {
  offset: number;
  data: string;
}

/** What remains of a chunk once everything before `end` (already shown by the backlog) is cut away. */
export type ReplayCut = (chunk: ReplayChunk, end: number) => string;

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8");

/**
 * The cut for offsets counted in UTF-8 bytes, as the shell counts them. A character cut in two by the
 * backlog's end becomes a replacement character.
 */
export const cutByUtf8Bytes: ReplayCut = ({ offset, data }, end) => {
  if (offset >= end) return data;
  const bytes = encoder.encode(data);
  if (offset + bytes.byteLength <= end) return "";
  return decoder.decode(bytes.subarray(end - offset));
};

/** The cut for offsets counted in characters, for a stream that counts them so. */
export const cutByCharacters: ReplayCut = ({ offset, data }, end) => {
  if (offset >= end) return data;
  const characters = Array.from(data);
  if (offset + characters.length <= end) return "";
  return characters.slice(end - offset).join("");
};
