// Records the program sends across the bridge, with the keys it writes.
// Plain data; used on the page's script thread.

/** Start-up progress, answered by get_init_progress and sent as quorvane://init-progress. */
export interface InitProgress {
  percent: number;
  stage: string;
  detail: string;
  ready: boolean;
  error: string | null;
}
