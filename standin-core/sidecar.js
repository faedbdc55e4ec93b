// The core's script of an installed application (dist/sidecar/sidecar.js under the application root): this
// repository installs the stand-in core in the core's place.
import './core.mjs';
