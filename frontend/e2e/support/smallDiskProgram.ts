// The program on a data folder of a few MiB that the test fills and frees: a tmpfs mounted in a
// mount namespace of the program's own (so nothing stays mounted), reached from the test through
// /proc/PID/root. Mounting needs root (as here and in CI); elsewhere `smallDiskProgram` answers
// null and the test skips. Playwright worker process.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, openSync, rmSync, unlinkSync, writeSync, closeSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { PROGRAM, printedAddress, type Running } from "./programProcess";

export interface SmallDiskProgram {
  running: Running;
  /** Takes every byte left on the data folder's disk. */
  fill(): void;
  /** Gives it back. */
  freeUp(): void;
  remove(): void;
}

/** Whether a private mount namespace with a tmpfs can be made here. */
export function smallDisksPossible(): boolean {
  return spawnSync("unshare", ["--mount", "--propagation", "private", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"]).status === 0;
}

/** The program on a disk of `size`: MiB when a number, else tmpfs's own size text ("64k"). */
export async function smallDiskProgram(size: number | string): Promise<SmallDiskProgram> {
  const folder = mkdtempSync(path.join(tmpdir(), "quorvane-small-disk-"));
  // `unshare` and `sh` exec in place: the process is the program's, pid and all.
  const script = 'mount -t tmpfs -o "size=$2,mode=0700" tmpfs "$1" && exec "$0" --headless';
  const child = spawn("unshare", ["--mount", "--propagation", "private", "sh", "-c", script, PROGRAM, folder, typeof size === "number" ? `${size}m` : size], {
    env: { ...process.env, LOCALAPPDATA: folder, QUORVANE_PORT: "0" },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const running = await printedAddress(child);
  const filler = () => path.join(`/proc/${child.pid}/root`, folder, "filler");
  return {
    running,
    fill() {
      const fd = openSync(filler(), "a");
      const block = Buffer.alloc(1 << 16, 0x66);
      try {
        for (;;) writeSync(fd, block);
      } catch {
        // ENOSPC: full to the last block; single bytes take what a whole block could not.
        try {
          for (;;) writeSync(fd, block, 0, 1);
        } catch {
          // Full.
        }
      } finally {
        closeSync(fd);
      }
    },
    freeUp() {
      unlinkSync(filler());
    },
    remove() {
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
