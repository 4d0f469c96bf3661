// Marks the page as hosted and creates the bridge object the other scripts
// fill in. Runs first, at document start, in the top frame only.
Object.defineProperty(window, 'isNuvel', { value: true });
if (!('__NUVEL_INTERNALS__' in window)) {
  Object.defineProperty(window, '__NUVEL_INTERNALS__', { value: { plugins: {} } });
}
