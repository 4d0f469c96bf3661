// The path module's separators, so pages can split and join host paths
// without asking the host.
Object.defineProperty(window.__NUVEL_INTERNALS__.plugins, 'path', {
  value: {
    sep: __TEMPLATE_sep__,
    delimiter: __TEMPLATE_delimiter__
  }
})
