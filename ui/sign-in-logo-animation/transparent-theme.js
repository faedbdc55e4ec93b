// Picks the scene's theme: the host's "theme" query parameter when it is "light" or "dark", else the
// system's preference, followed as it changes. The lockup image follows the theme.
(function () {
  "use strict";
  var requested = new URLSearchParams(window.location.search).get("theme");
  var forced = requested === "light" || requested === "dark" ? requested : null;
  var prefersLight = window.matchMedia ? window.matchMedia("(prefers-color-scheme: light)") : null;

  function apply() {
    var theme = forced || (prefersLight !== null && prefersLight.matches ? "light" : "dark");
    document.documentElement.setAttribute("data-theme", theme);
    var image = document.getElementById("app-lockup-image");
    if (image !== null) {
      image.src = theme === "light" ? "assets/oxlen-lockup-light-2048.png" : "assets/oxlen-lockup-dark-2048.png";
    }
  }

  apply();
  if (prefersLight !== null && forced === null) prefersLight.addEventListener("change", apply);
})();
