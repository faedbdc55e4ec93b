// The convergence scene: nine agent nodes on a ring feed amber energy along curved beams into the Oxlen
// lockup, which glows and breathes. Everything drawn is a function of the scene time alone, so a given time
// always gives the same picture; the time only moves while the page is visible and motion is allowed.
//
// Inspection: "#t=30" opens the scene at 30 s (never before STATIC_STEADY_TIME), "&paused=1" keeps it still.
(function () {
  "use strict";

  var STATIC_STEADY_TIME = 18.85;
  var WINDOW_BREATH_PERIOD = 5.2;
  var BEAM_PULSE_PERIOD = 2.8;
  var BEAM_PULSES = 3;
  var PARTICLE_COUNT = 150;
  var MAX_CANVAS_PIXELS = 6000000;
  var MAX_DEVICE_PIXEL_RATIO = 2;
  var NODE_COUNT = 9;
  var ORBIT_START_DEGREES = -90;
  var ORBIT_STEP_DEGREES = 40;
  var SPARK_SEED = 20260910;
  var ENERGY_STEP = 0.012;
  var BEAM_TINT = "246, 195, 133";

  var NODES = [
    { slug: "codex", name: "Codex", vendor: "OpenAI", color: "#EDEFF2" },
    { slug: "gemini", name: "Gemini", vendor: "Google · Antigravity", color: "#8AB4F8" },
    { slug: "copilot", name: "Copilot", vendor: "GitHub", color: "#EDEFF2" },
    { slug: "kimi", name: "Kimi", vendor: "Moonshot", color: "#EDEFF2" },
    { slug: "qwen", name: "Qwen", vendor: "Alibaba", color: "#A69BF0" },
    { slug: "claude-code", name: "Claude Code", vendor: "Anthropic", color: "#D97757" },
    { slug: "opencode", name: "OpenCode", vendor: "SST", color: "#EDEFF2" },
    { slug: "cursor", name: "Cursor", vendor: "Anysphere", color: "#EDEFF2" },
    { slug: "grok", name: "Grok", vendor: "xAI", color: "#EDEFF2" },
  ];

  // The agent marks, 24-unit drawings; the build puts the files of assets/icons here.
  var MARKS = __AGENT_MARKS__;

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  // The published mulberry32 generator: each call answers a number in [0, 1).
  function mulberry32(seed) {
    var state = seed >>> 0;
    return function () {
      state = (state + 0x6d2b79f5) >>> 0;
      var t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  // Each spark's fixed draws, in the order the scene defines them.
  var sparks = (function () {
    var draw = mulberry32(SPARK_SEED);
    var list = [];
    for (var i = 0; i < PARTICLE_COUNT; i++) {
      list.push({
        offsetX: (draw() * 2 - 1) * 0.9,
        offsetY: (draw() * 2 - 1) * 0.35,
        phase: draw() * 12,
        life: 2.6 + draw() * 3.4,
        rise: 0.45 + draw() * 1.15,
        driftAmplitude: 4 + draw() * 22,
        driftFrequency: 0.6 + draw() * 1.4,
        size: 0.7 + draw() * 1.6,
        whiteHot: draw() > 0.74,
      });
    }
    return list;
  })();

  // "t=" and "paused=1" from the address's fragment, as its first parameter or after "&" or "?".
  function fragmentRequest() {
    var request = { time: null, paused: false };
    var parts = window.location.hash.replace(/^#/, "").split(/[&?]/);
    for (var i = 0; i < parts.length; i++) {
      var pair = parts[i].split("=");
      if (pair[0] === "t" && pair.length === 2 && /^\d+(\.\d+)?$/.test(pair[1])) {
        var seconds = Number(pair[1]);
        if (Number.isFinite(seconds) && seconds >= 0) request.time = Math.max(STATIC_STEADY_TIME, seconds);
      } else if (pair[0] === "paused" && pair[1] === "1") {
        request.paused = true;
      }
    }
    return request;
  }

  var canvas = document.getElementById("field-canvas");
  var context = canvas.getContext("2d");
  var orbitLayer = document.getElementById("orbit-layer");
  var appFrame = document.getElementById("app-frame");
  var lockup = document.getElementById("app-lockup");
  var root = document.documentElement;
  var reducedMotionQuery = window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;

  var scene = {
    time: STATIC_STEADY_TIME,
    paused: false,
    reduced: false,
    width: 1,
    height: 1,
    ratio: 1,
    layout: null,
    frameRequest: 0,
    previousStamp: null,
    lastEnergy: [],
    lastGlow: null,
    layoutWritten: false,
  };

  var nodeElements = NODES.map(function (node, index) {
    var element = document.createElement("div");
    element.className = "node";
    element.dataset.slug = node.slug;
    element.style.setProperty("--node-color", node.color);
    element.style.setProperty("--node-index", String(index));
    element.style.setProperty("--node-energy", "0.2");
    element.innerHTML =
      '<span class="node__halo"></span><span class="node__burst"></span>' +
      '<span class="node__badge"><svg viewBox="0 0 48 48" aria-hidden="true">' +
      '<svg x="4" y="4" width="40" height="40" viewBox="0 0 24 24">' +
      (MARKS[node.slug] || "") +
      "</svg></svg></span>" +
      '<span class="node__label"></span><span class="node__vendor"></span>';
    element.querySelector(".node__label").textContent = node.name;
    element.querySelector(".node__vendor").textContent = node.vendor;
    orbitLayer.appendChild(element);
    return element;
  });

  function computeLayout() {
    var width = Math.max(1, window.innerWidth || 1);
    var height = Math.max(1, window.innerHeight || 1);
    var cx = width / 2;
    var cy = height / 2;
    var radius = clamp(Math.min(0.38 * height, 0.42 * width), 150, 520);
    var nodeScale = clamp(radius / 320, 0.62, 1.15);
    var lockupWidth = clamp(0.95 * radius, 150, 340);
    var lockupHeight = (lockupWidth * 288) / 1024;
    var nodes = [];
    for (var i = 0; i < NODE_COUNT; i++) {
      var angle = ((ORBIT_START_DEGREES + ORBIT_STEP_DEGREES * i) * Math.PI) / 180;
      var cos = Math.cos(angle);
      var sin = Math.sin(angle);
      var x = cx + radius * cos;
      var y = cy + radius * sin;
      var inset = 31 * nodeScale + 9;
      nodes.push({
        angle: angle,
        x: x,
        y: y,
        anchorX: x - cos * inset,
        anchorY: y - sin * inset,
        entryX: cx + cos * 0.52 * lockupWidth,
        entryY: cy + sin * 0.65 * lockupHeight,
        labelAbove: cy - y > radius / 2,
      });
    }
    var ratio = Math.max(
      1,
      Math.min(Math.min(window.devicePixelRatio || 1, MAX_DEVICE_PIXEL_RATIO), Math.sqrt(MAX_CANVAS_PIXELS / (width * height))),
    );
    return {
      width: width,
      height: height,
      cx: cx,
      cy: cy,
      radius: radius,
      nodeScale: nodeScale,
      lockupWidth: lockupWidth,
      lockupHeight: lockupHeight,
      nodes: nodes,
      ratio: ratio,
    };
  }

  function applyLayout() {
    var layout = computeLayout();
    scene.layout = layout;
    scene.width = layout.width;
    scene.height = layout.height;
    scene.ratio = layout.ratio;
    canvas.width = Math.max(1, Math.round(layout.width * layout.ratio));
    canvas.height = Math.max(1, Math.round(layout.height * layout.ratio));
    canvas.style.width = layout.width + "px";
    canvas.style.height = layout.height + "px";
    appFrame.style.width = layout.lockupWidth + "px";
    appFrame.style.height = layout.lockupHeight + "px";
    appFrame.style.left = -layout.lockupWidth / 2 + "px";
    appFrame.style.top = -layout.lockupHeight / 2 + "px";
    scene.layoutWritten = false;
    scene.lastEnergy = [];
    scene.lastGlow = null;
    drawFrame();
  }

  function writeNodes(t) {
    var layout = scene.layout;
    for (var i = 0; i < NODE_COUNT; i++) {
      var element = nodeElements[i];
      var node = layout.nodes[i];
      if (!scene.layoutWritten) {
        element.classList.toggle("node--label-above", node.labelAbove);
        element.style.transform = "translate(" + node.x + "px, " + node.y + "px) scale(" + layout.nodeScale + ")";
      }
      var energy = 0.16 + 0.1 * (0.5 + 0.5 * Math.sin(0.9 * t + 0.7 * i));
      var last = scene.lastEnergy[i];
      if (last === undefined || Math.abs(energy - last) > ENERGY_STEP) {
        scene.lastEnergy[i] = energy;
        element.style.setProperty("--node-energy", energy.toFixed(3));
      }
    }
    scene.layoutWritten = true;
  }

  function rgba(rgb, alpha) {
    return "rgba(" + rgb + ", " + Math.max(0, Math.min(1, alpha)).toFixed(4) + ")";
  }

  function drawSparks(t, layout) {
    for (var i = 0; i < sparks.length; i++) {
      var spark = sparks[i];
      var u = ((t + spark.phase) % spark.life) / spark.life;
      var opacity = Math.sin(Math.PI * u) * 0.16 * 0.35;
      if (opacity < 0.004) continue;
      var x =
        layout.cx +
        spark.offsetX * 0.1 * layout.radius +
        Math.sin(2 * Math.PI * u * spark.driftFrequency + spark.phase) * spark.driftAmplitude * (0.3 + u);
      var y = layout.cy + spark.offsetY * 0.08 * layout.radius - u * 0.85 * layout.radius * spark.rise;
      var size = spark.size * (1 - 0.45 * u);
      context.fillStyle = spark.whiteHot ? rgba("250, 236, 216", opacity) : rgba("210, 160, 112", opacity * 0.9);
      context.fillRect(x - size / 2, y - size / 2, size, size);
    }
  }

  function drawAura(t, layout, breath) {
    var g = 0.7 + 0.3 * breath;
    var rx = layout.lockupWidth * (0.67 + 0.055 * breath);
    var ry = layout.lockupHeight * (0.98 + 0.16 * breath);

    context.save();
    context.translate(layout.cx, layout.cy);
    context.scale(rx, ry);
    var glow = context.createRadialGradient(0, 0, 0.22, 0, 0, 1.65);
    glow.addColorStop(0, rgba("230, 167, 95", 0.08 * g));
    glow.addColorStop(0.42, rgba("242, 163, 65", 0.25 * g));
    glow.addColorStop(0.62, rgba("230, 139, 44", 0.16 * g));
    glow.addColorStop(1, "rgba(230, 139, 44, 0)");
    context.fillStyle = glow;
    context.beginPath();
    context.arc(0, 0, 1.65, 0, Math.PI * 2);
    context.fill();
    context.restore();

    for (var k = 0; k < 3; k++) {
      var p = (t / 4.8 + k / 3) % 1;
      var e = Math.pow(Math.sin(Math.PI * p), 2) * g;
      var shrink = 1.25 - 0.36 * p;
      context.save();
      context.lineWidth = 1.2;
      context.strokeStyle = rgba("246, 184, 103", 0.14 * e);
      context.shadowBlur = 14;
      context.shadowColor = rgba("238, 149, 49", 0.7 * e);
      context.beginPath();
      context.ellipse(layout.cx, layout.cy, rx * shrink, ry * shrink, 0, 0, Math.PI * 2);
      context.stroke();
      context.restore();
    }

    for (var i = 0; i < NODE_COUNT; i++) {
      var phase = (t / BEAM_PULSE_PERIOD + i / NODE_COUNT) % 1;
      var b = Math.pow(Math.sin(Math.PI * phase), 4) * g;
      var node = layout.nodes[i];
      var radius = layout.lockupHeight * (0.28 + 0.13 * b);
      var arrival = context.createRadialGradient(node.entryX, node.entryY, 0, node.entryX, node.entryY, radius);
      arrival.addColorStop(0, rgba("255, 224, 176", 0.32 * b));
      arrival.addColorStop(0.32, rgba("246, 166, 66", 0.2 * b));
      arrival.addColorStop(1, "rgba(246, 166, 66, 0)");
      context.fillStyle = arrival;
      context.beginPath();
      context.arc(node.entryX, node.entryY, radius, 0, Math.PI * 2);
      context.fill();
    }
  }

  function radialSpot(x, y, radius, innerColor, middleStop, middleColor) {
    var spot = context.createRadialGradient(x, y, 0, x, y, radius);
    spot.addColorStop(0, innerColor);
    spot.addColorStop(middleStop, middleColor);
    spot.addColorStop(1, "rgba(0, 0, 0, 0)");
    context.fillStyle = spot;
    context.beginPath();
    context.arc(x, y, radius, 0, Math.PI * 2);
    context.fill();
  }

  function drawBeams(t, layout, breath) {
    for (var i = 0; i < NODE_COUNT; i++) {
      var node = layout.nodes[i];
      var ax = node.anchorX;
      var ay = node.anchorY;
      var ex = node.entryX;
      var ey = node.entryY;
      var dx = ex - ax;
      var dy = ey - ay;
      var length = Math.hypot(dx, dy) || 1;
      var sway = Math.sin(0.23 * t + 1.7 * i) * 0.1 * length;
      var controlX = (ax + ex) / 2 + (-dy / length) * sway;
      var controlY = (ay + ey) / 2 + (dx / length) * sway;
      var k = clamp(length / 90, 0.5, 1.4);

      var stroke = function (style, width, dash, offset) {
        context.strokeStyle = style;
        context.lineWidth = width;
        context.setLineDash(dash);
        context.lineDashOffset = offset;
        context.beginPath();
        context.moveTo(ax, ay);
        context.quadraticCurveTo(controlX, controlY, ex, ey);
        context.stroke();
      };
      context.lineCap = "round";
      stroke(rgba(BEAM_TINT, 0.06), 30 * k, [], 0);
      stroke(rgba("192, 126, 66", 0.1), 12 * k, [], 0);
      stroke(rgba("223, 185, 147", 0.16 + 0.05 * breath), 4 * k, [], 0);
      stroke(rgba("250, 236, 216", 0.36), 1.3, [], 0);
      stroke(rgba(BEAM_TINT, 0.32), 2, [10, 18], -(34 * t + 7 * i));
      stroke(rgba("254, 244, 227", 0.3), 1.2, [4, 26], -(58 * t + 11 * i));
      context.setLineDash([]);

      for (var j = 0; j < BEAM_PULSES; j++) {
        var q = (t / BEAM_PULSE_PERIOD + j / BEAM_PULSES + 0.11 * i) % 1;
        var o = Math.sin(Math.PI * q) * 0.55;
        var inverse = 1 - q;
        var px = inverse * inverse * ax + 2 * inverse * q * controlX + q * q * ex;
        var py = inverse * inverse * ay + 2 * inverse * q * controlY + q * q * ey;
        radialSpot(px, py, (5 + 6 * q) * k, rgba("255, 255, 255", o), 0.4, rgba(BEAM_TINT, 0.55 * o));
      }
      radialSpot(ex, ey, 26 * k, rgba("255, 255, 255", 0.22 + 0.1 * breath), 0.35, rgba(BEAM_TINT, 0.16 + 0.06 * breath));
      radialSpot(ax, ay, 18 * k, rgba(BEAM_TINT, 0.3), 0.5, rgba(BEAM_TINT, 0.15));
    }
  }

  function drawFrame() {
    var layout = scene.layout;
    var t = scene.time;
    var breath = 0.5 - 0.5 * Math.cos((2 * Math.PI * t) / WINDOW_BREATH_PERIOD);

    context.setTransform(1, 0, 0, 1, 0, 0);
    context.globalCompositeOperation = "source-over";
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.setTransform(scene.ratio, 0, 0, scene.ratio, 0, 0);
    context.globalCompositeOperation = "lighter";

    drawSparks(t, layout);
    drawAura(t, layout, breath);
    drawBeams(t, layout, breath);
    writeNodes(t);

    var glow = (18 + 16 * breath).toFixed(2) + "px";
    if (glow !== scene.lastGlow) {
      scene.lastGlow = glow;
      root.style.setProperty("--logo-glow", glow);
    }
    lockup.classList.add("is-live");
  }

  function running() {
    return !scene.reduced && !scene.paused && !document.hidden;
  }

  function onAnimationFrame(stamp) {
    scene.frameRequest = 0;
    if (!running()) return;
    var elapsed = scene.previousStamp === null ? 0 : (stamp - scene.previousStamp) / 1000;
    if (!(elapsed > 0)) elapsed = 0;
    scene.previousStamp = stamp;
    scene.time += Math.min(elapsed, 0.05);
    scene.frameRequest = window.requestAnimationFrame(onAnimationFrame);
    drawFrame();
  }

  function startLoop() {
    if (scene.frameRequest !== 0 || !running()) return;
    // The time stamp of the frame before the pause is forgotten, so the scene continues without a jump.
    scene.previousStamp = null;
    scene.frameRequest = window.requestAnimationFrame(onAnimationFrame);
  }

  function stopLoop() {
    if (scene.frameRequest !== 0) window.cancelAnimationFrame(scene.frameRequest);
    scene.frameRequest = 0;
    scene.previousStamp = null;
  }

  function initialise() {
    stopLoop();
    var request = fragmentRequest();
    scene.reduced = reducedMotionQuery !== null && reducedMotionQuery.matches;
    scene.paused = request.paused;
    scene.time = !scene.reduced && request.time !== null ? request.time : STATIC_STEADY_TIME;
    applyLayout();
    startLoop();
  }

  window.addEventListener("resize", applyLayout);
  window.addEventListener("orientationchange", function () {
    window.setTimeout(applyLayout, 120);
  });
  document.addEventListener("visibilitychange", function () {
    if (document.hidden) stopLoop();
    else startLoop();
  });
  if (reducedMotionQuery !== null) reducedMotionQuery.addEventListener("change", initialise);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(applyLayout);

  initialise();
})();
