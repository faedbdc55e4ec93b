// The stand-in core's own data folder, where it keeps what must outlive one of its processes: the shell
// restarts a core that died, and the new process has to find what the old one knew, as the real core finds
// its state in the profile's data folder.
//
// The folder is TRAVIK_STANDIN_DATA_DIR when that is set (tests and scripted runs name one of their own);
// else "travik-standin" in the user's data home (XDG_DATA_HOME when it is absolute, else ~/.local/share),
// where the shell keeps its profiles too. The folder is read from the environment rather than learned from
// "app.boot", because the shell sends "app.boot" once per process and never again to a restarted core.
//
// Files are written as the shell writes its own: a temporary file in the same folder (a dot, the final
// name, a dot, the process id and ".tmp"), flushed to stable storage, then moved over the final name, so a
// core killed in the middle leaves the previous file whole. The folder is created private (mode 0700).

import {
  closeSync, existsSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeSync,
} from 'node:fs';
import { isAbsolute, join } from 'node:path';

const FOLDER_NAME = 'travik-standin';

/** The data folder for this environment, or null when it names none (no HOME and no data home). */
export function dataFolder(env) {
  if (env.TRAVIK_STANDIN_DATA_DIR) return env.TRAVIK_STANDIN_DATA_DIR;
  // A relative XDG_DATA_HOME is invalid and ignored, as the shell ignores it.
  if (env.XDG_DATA_HOME && isAbsolute(env.XDG_DATA_HOME)) return join(env.XDG_DATA_HOME, FOLDER_NAME);
  if (env.HOME) return join(env.HOME, '.local', 'share', FOLDER_NAME);
  return null;
}

/**
 * Reads one JSON file of the folder: {value} when it holds JSON, {missing: true} when there is no such file,
 * {unreadable: reason} when it cannot be read or parsed; with its `text` whenever it could be read, so that a
 * caller can still pick out what a damaged file names.
 */
export function readDataFile(folder, name) {
  let text;
  try {
    text = readFileSync(join(folder, name), 'utf8');
  } catch (error) {
    if (error?.code === 'ENOENT') return { missing: true };
    return { unreadable: error.message };
  }
  if (text.trim() === '') return { unreadable: 'the file is empty', text };
  try {
    return { value: JSON.parse(text), text };
  } catch (error) {
    return { unreadable: error.message, text };
  }
}

/**
 * Moves the folder's file `name` aside as `name.unreadable` (or `name.unreadable-2`, -3, … when an earlier
 * one is there, so that no damaged file is written over) and answers the new path; throws on failure.
 */
export function moveAside(folder, name) {
  const file = join(folder, name);
  for (let n = 1; ; n++) {
    const aside = `${file}.unreadable${n === 1 ? '' : `-${n}`}`;
    if (existsSync(aside)) continue;
    renameSync(file, aside);
    return aside;
  }
}

/** Writes `value` as JSON into the folder's file `name`, whole or not at all; throws on failure. */
export function writeDataFile(folder, name, value) {
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const target = join(folder, name);
  const temporary = join(folder, `.${name}.${process.pid}.tmp`);
  rmSync(temporary, { force: true });
  const fd = openSync(temporary, 'wx');
  try {
    const bytes = Buffer.from(`${JSON.stringify(value, null, 2)}\n`, 'utf8');
    for (let written = 0; written < bytes.length;) written += writeSync(fd, bytes, written);
    fsyncSync(fd);
  } catch (error) {
    closeSync(fd);
    rmSync(temporary, { force: true });
    throw error;
  }
  closeSync(fd);
  try {
    renameSync(temporary, target);
  } catch (error) {
    rmSync(temporary, { force: true });
    throw error;
  }
  // The rename lasts only once the folder is flushed; a folder that refuses changes nothing a reader sees.
  try {
    const folderFd = openSync(folder, 'r');
    try {
      fsyncSync(folderFd);
    } finally {
      closeSync(folderFd);
    }
  } catch {
    // See above.
  }
}
