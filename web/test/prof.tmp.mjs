import { serve, launch, openPage, runInPage } from './harness.mjs';
const { server, origin } = await serve();
const c = await launch();
const page = await openPage(c.browser, origin, '/tmp/peek-dl');
page.on('console', m => { if (m.text().startsWith('{')) console.log('worker:', m.text()); });
for (const run of [{ firmware: '/tmp/vkpbench/fw32.ssw', folder: '/tmp/vkpbench/p300' }, { firmware: '/tmp/vkpbench/fw32.ssw', button: 'convert' }, { firmware: '/tmp/vkpbench/fw32.ssw', button: 'durnel' }]) {
  for (let i = 0; i < 3; i++) { const r = await runInPage(page, run); console.log(run.button || 'check', r.pageMs, r.ms); }
}
await c.close(); server.close();
