import "./theme/fonts.css";
import "./theme/tokens.css";
import "./theme/base.css";
import "./theme/controls.css";
import "./app/app.css";
import { startPage } from "./app/entry";

startPage();
