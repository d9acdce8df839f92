// A screen that fails while it draws shows what failed in its own place, with a way back and, where
// the screen keeps settings or a queue, a way to forget them (something kept is the likeliest
// cause of a failure that comes back), instead of taking the page down with it. The same panel
// stands for the whole page when something outside the screens fails. Page script thread.
import { Component, type ErrorInfo, type ReactNode } from "react";

export interface ScreenAction {
  label: string;
  title?: string;
  run: () => void;
}

interface Props {
  /** What failed, as the DJ knows it: "The Autoplay screen". */
  what: string;
  /** Ways out besides trying again. */
  actions: readonly ScreenAction[];
  children: ReactNode;
}

interface State {
  error: Error | null;
}

const BUTTON = "rounded border px-3 py-1.5 text-[12px] font-bold";

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class ScreenErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(`[Quorvane] ${this.props.what} stopped`, error, info.componentStack);
  }

  render(): ReactNode {
    const { error } = this.state;
    if (error === null) return this.props.children;
    return (
      <div className="flex h-full min-h-0 flex-1 items-center justify-center overflow-auto p-4" data-testid="screen-error">
        <div role="alert" className="flex w-full max-w-[620px] flex-col gap-3 rounded-md border border-[#EF4444] bg-[#1A0B10] p-5 text-[13px] text-[#F8FAFC]">
          <div className="text-[16px] font-bold text-[#FECACA]">{this.props.what} stopped working</div>
          <div className="text-(--text-secondary)">
            The decks and the music are not affected. What went wrong:
          </div>
          <div className="max-h-[120px] overflow-auto rounded border border-[#3B0D12] bg-[#0F0F23] px-3 py-2 font-mono text-[12px] break-words text-[#FCA5A5]" data-testid="screen-error-text">
            {errorText(error)}
          </div>
          <div className="flex flex-wrap gap-2">
            <button type="button" className={`${BUTTON} border-[#00E5FF] text-[#00E5FF]`} onClick={() => this.setState({ error: null })}>
              Try Again
            </button>
            {this.props.actions.map((action) => (
              <button
                key={action.label}
                type="button"
                className={`${BUTTON} border-(--border-subtle) text-(--text-primary)`}
                title={action.title}
                onClick={() => {
                  action.run();
                  this.setState({ error: null });
                }}
              >
                {action.label}
              </button>
            ))}
          </div>
        </div>
      </div>
    );
  }
}
