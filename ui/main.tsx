import { render } from "preact";

function App() {
  return <main>Vessamo</main>;
}

const root = document.getElementById("root");
if (root) render(<App />, root);
