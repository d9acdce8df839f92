// What the browser's own processes cost while a page runs: the CPU time of its renderers and of its
// GPU process (which composites in software here), read from the browser's process list, as a share
// of one core over the time measured. For the benchmarks; Playwright worker process.
import type { Page } from "@playwright/test";

interface ProcessInfo {
  type: string;
  id: number;
  cpuTime: number;
}

export interface ProcessShares {
  /** CPU seconds per second of the renderer processes together (1 = one core). */
  renderer: number;
  /** The same for the GPU process. */
  gpu: number;
  seconds: number;
}

/** Starts measuring; the answer gives the shares since. */
export async function startProcessMeter(page: Page): Promise<() => Promise<ProcessShares>> {
  const cdp = await page.context().browser()!.newBrowserCDPSession();
  const read = async () => {
    const { processInfo } = (await cdp.send("SystemInfo.getProcessInfo")) as { processInfo: ProcessInfo[] };
    const total = (type: string) => processInfo.filter((p) => p.type === type).reduce((sum, p) => sum + p.cpuTime, 0);
    return { renderer: total("renderer"), gpu: total("GPU"), at: performance.now() };
  };
  const start = await read();
  return async () => {
    const end = await read();
    await cdp.detach();
    const seconds = (end.at - start.at) / 1000;
    return { renderer: (end.renderer - start.renderer) / seconds, gpu: (end.gpu - start.gpu) / seconds, seconds };
  };
}
