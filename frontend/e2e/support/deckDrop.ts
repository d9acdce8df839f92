// Loads the preview's library tracks onto decks as a drop from the library would, for the
// benchmarks that measure the page with decks loaded.
import { expect, type Page } from "@playwright/test";

const TITLES = ["Cybernetic Horizon", "Neon Midnight Groove", "Subterranean Bassline", "Concrete Turntable Flip"];

/** Drops library track id+1 on each deck, as from the library, and waits for its title. */
export async function loadDecks(page: Page, decks: number): Promise<void> {
  for (let deck = 0; deck < decks; deck++) {
    await page.evaluate(
      ({ deck, id }) => {
        const target = document.querySelector(`[data-testid=deck-${deck}]`)!;
        const data = new DataTransfer();
        data.setData("text/quorvane-track-id", String(id));
        target.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
        target.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
      },
      { deck, id: deck + 1 },
    );
    await expect(page.getByTestId(`deck-title-${deck}`)).toHaveText(TITLES[deck]!);
  }
}
