// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { documentPage, hostVisibilityEvent } from "./browserEnvironment";

describe("the host's window visibility reaches the page port", () => {
  it("passes on a yes or no, ignores anything else, and stops after removal", () => {
    const heard: boolean[] = [];
    const remove = documentPage(window).listenHostVisibility((visible) => heard.push(visible));
    const send = (detail: unknown) => window.dispatchEvent(new CustomEvent(hostVisibilityEvent, { detail }));
    send({ visible: false });
    send({ visible: true });
    send({ visible: "false" });
    send(null);
    send(undefined);
    expect(heard).toEqual([false, true]);
    remove();
    send({ visible: false });
    expect(heard).toEqual([false, true]);
  });
});
