// Runs a job at most once at a time, with at most one run waiting: a call while it runs asks for
// one more run after it, however many calls come meanwhile, so a burst of change events costs two
// reads, not one each, and the last read still follows the last change. Page script thread.

/** Answers the function that asks for a run of `job`. */
export function oneAtATime(job: () => Promise<unknown>): () => void {
  let running = false;
  let again = false;
  const run = (): void => {
    running = true;
    void Promise.resolve()
      .then(job)
      .catch(() => undefined)
      .then(() => {
        running = false;
        if (!again) return;
        again = false;
        run();
      });
  };
  return () => {
    if (running) again = true;
    else run();
  };
}
