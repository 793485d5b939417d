import { useEffect, useState } from "preact/hooks";
import type { QrCode as QrCodeComponent } from "./QrCode";

let loading: Promise<typeof QrCodeComponent> | null = null;

/** The QR encoder is needed only once an order shows a code, so it loads then. */
export function LazyQrCode({ text }: { text: string }) {
  const [QrCode, setQrCode] = useState<typeof QrCodeComponent | null>(null);
  useEffect(() => {
    let current = true;
    loading ??= import("./QrCode").then((module) => module.QrCode);
    loading.then(
      (component) => {
        if (current) setQrCode(() => component);
      },
      () => {
        loading = null;
      },
    );
    return () => {
      current = false;
    };
  }, []);
  return QrCode ? <QrCode text={text} /> : null;
}
