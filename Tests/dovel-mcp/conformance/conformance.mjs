// Drives the built dovel-mcp with the reference MCP client against a real hub
// (dovel-hub-fixture): connect, list the tools, call each one, check texts.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { createServer } from 'node:net';
import assert from 'node:assert/strict';

const bin = process.env.DOVEL_BUILD_BIN;
assert.ok(bin, 'DOVEL_BUILD_BIN names the folder of the built programs');

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    await body();
    passed += 1;
  } catch (error) {
    failed += 1;
    console.error(`FAIL ${name}\n${error.stack}`);
  }
}

function startHub(dir) {
  const hub = spawn(join(bin, 'dovel-hub-fixture'), ['--dir', dir], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: hub.stdout });
    lines.once('line', (line) => resolve({ hub, ...JSON.parse(line) }));
    hub.once('exit', (code) => reject(new Error(`hub fixture exited with ${code}`)));
  });
}

// Sanitized builds: the server reports where the test run collects reports.
function sanitizerOptions() {
  const names = ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'];
  return Object.fromEntries(names.filter((name) => process.env[name]).map((name) => [name, process.env[name]]));
}

async function connect(env) {
  const transport = new StdioClientTransport({
    command: join(bin, 'dovel-mcp'),
    env: { PATH: process.env.PATH, ...sanitizerOptions(), ...env },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'conformance', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

async function text(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return { text: result.content[0].text, isError: result.isError === true };
}

const dir = mkdtempSync(join(tmpdir(), 'dovel-mcp-'));
const { hub, adminPort, writeToken } = await startHub(dir);
const adminURL = `http://127.0.0.1:${adminPort}`;
const client = await connect({ DOVEL_URL: adminURL, DOVEL_TOKEN: writeToken });

try {
  await check('server identity', async () => {
    assert.deepEqual(client.getServerVersion(), { name: 'dovel', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  });

  await check('tools/list', async () => {
    const { tools, nextCursor } = await client.listTools();
    assert.equal(nextCursor, undefined);
    assert.deepEqual(tools.map((t) => t.name), [
      'pair_status', 'publish_widget', 'update_widget', 'set_widget_icon', 'list_versions',
      'set_widget_version', 'set_active_widget', 'list_widgets', 'delete_widget', 'push_data',
      'get_data_endpoint', 'store_put', 'store_query', 'store_delete', 'register_action', 'get_widget_guide',
    ]);
    assert.ok(tools[1].description.includes('Browse widgets ▸ Custom'));
  });

  await check('get_widget_guide', async () => {
    const { text: guide, isError } = await text(client, 'get_widget_guide', {});
    assert.equal(isError, false);
    assert.ok(guide.startsWith('# Authoring a Dovel widget\n'));
    assert.deepEqual(await text(client, 'get_widget_guide', { anything: 1 }), {
      text: 'Error: unknown argument "anything" — get_widget_guide takes no arguments', isError: true,
    });
  });

  await check('pair_status with nothing paired', async () => {
    assert.deepEqual(await text(client, 'pair_status', {}), {
      text: 'No device is paired yet — open the Dovel app and scan the QR.', isError: false,
    });
  });

  let id;
  await check('publish_widget', async () => {
    const answer = await text(client, 'publish_widget', {
      name: 'Clock', html: '<p>v1</p>', refreshMs: 1500,
      icon: { kind: 'sfSymbol', value: 'clock' },
    });
    assert.equal(answer.isError, false, answer.text);
    id = answer.text.match(/^Published\. Widget id: ([0-9a-f-]{36})\./)[1];
    assert.equal(answer.text, `Published. Widget id: ${id}. If nothing was on screen it's now active; otherwise it joined the pager — call set_active_widget("${id}") to bring it forward.`);
    const listed = JSON.parse((await text(client, 'list_widgets', {})).text);
    assert.equal(listed.widgets[0].source, 'mcp');
    assert.equal(listed.activeWidgetId, id);
  });

  await check('publish_widget argument errors', async () => {
    const fractional = await text(client, 'publish_widget', { name: 'x', html: 'y', refreshMs: 1500.5 });
    assert.equal(fractional.isError, true);
    assert.ok(fractional.text.includes('not a whole number'), fractional.text);
    for (const args of [{ name: 'x', html: 'y', refreshMs: '1500' },
      { name: 'x', html: 'y', source: 'cli' }, { html: 'y' }]) {
      const answer = await text(client, 'publish_widget', args);
      assert.equal(answer.isError, true);
      assert.ok(answer.text.startsWith('Error: '), answer.text);
    }
  });

  await check('update, versions and revert', async () => {
    assert.deepEqual(await text(client, 'update_widget', { id, html: '<p>v2</p>', note: 'second' }), {
      text: `Updated widget ${id} to v2. If it's active, the display reloads it.`, isError: false,
    });
    const versions = JSON.parse((await text(client, 'list_versions', { id })).text).versions;
    assert.deepEqual(versions.map((v) => [v.version, v.isCurrent]), [[2, true], [1, false]]);
    assert.equal(versions[0].note, 'second');
    assert.deepEqual(await text(client, 'set_widget_version', { id, version: 1 }), {
      text: `Set widget ${id} to v1 (selected as live — history unchanged).`, isError: false,
    });
    const [listed] = JSON.parse((await text(client, 'list_widgets', {})).text).widgets;
    assert.deepEqual([listed.version, listed.liveVersion], [2, 1]);
    assert.deepEqual(await text(client, 'set_widget_version', { id, version: 99 }), {
      text: `Error: no widget with id "${id}", or it has no such version (404) — a widget's name is not its id; list_widgets gives each widget's id, list_versions its versions`, isError: true,
    });
  });

  await check('icon, active widget and data', async () => {
    assert.deepEqual(await text(client, 'set_widget_icon', { id, icon: { kind: 'emoji', value: '⏰' } }), {
      text: `Set the emoji icon on widget ${id}.`, isError: false,
    });
    assert.deepEqual(await text(client, 'set_active_widget', { id }), {
      text: `Now showing widget ${id} on the display.`, isError: false,
    });
    assert.deepEqual(await text(client, 'push_data', { id, data: [1, 'two', null] }), {
      text: `Pushed data to ${id}.`, isError: false,
    });
    assert.deepEqual(await text(client, 'push_data', { id, data: 'x'.repeat(1100000) }), {
      text: 'Error: the data is too large (1100002 bytes) — the hub accepts at most 1048576 bytes', isError: true,
    });
    const endpoint = await text(client, 'get_data_endpoint', { id });
    assert.equal(endpoint.isError, false, endpoint.text);
    const [first, second] = endpoint.text.split('\n');
    assert.match(first, /^POST JSON to https?:\/\/.+ with header:$/);
    assert.equal(second, `Authorization: Bearer ${writeToken}`);
  });

  await check('record store', async () => {
    const put = await text(client, 'store_put', { id, collection: 'log', body: { n: 1 } });
    assert.match(put.text, new RegExp(`^Stored record 1 in ${id}/log \\(ts \\d+\\.\\d+\\)\\.$`));
    const query = JSON.parse((await text(client, 'store_query', { id, collection: 'log', order: 'asc' })).text);
    assert.deepEqual(query.records.map((r) => r.body), [{ n: 1 }]);
    // A null record id would read as "every record": refused by name, and the record stays.
    assert.deepEqual(await text(client, 'store_delete', { id, collection: 'log', recordId: null }), {
      text: 'Error: "recordId" is null — it takes a whole number', isError: true,
    });
    const kept = JSON.parse((await text(client, 'store_query', { id, collection: 'log' })).text);
    assert.equal(kept.records.length, 1);
    // A record id the collection lacks is a slip, not a delete done.
    assert.deepEqual(await text(client, 'store_delete', { id, collection: 'log', recordId: 99 }), {
      text: `Error: no record 99 in ${id}/log — nothing was deleted; store_query gives its records' ids`, isError: true,
    });
    assert.deepEqual(await text(client, 'store_delete', { id, collection: 'log' }), {
      text: `Deleted 1 record from ${id}/log.`, isError: false,
    });
  });

  // The hub cuts an answer at its size bound: the text says so before the
  // records, so that it is never taken for the whole collection.
  await check('a cut store_query says so and how to read on', async () => {
    const body = 'x'.repeat(1000000);
    for (let i = 0; i < 9; i += 1) {
      const put = await text(client, 'store_put', { id, collection: 'big', body });
      assert.equal(put.isError, false, put.text);
    }
    const newest = await text(client, 'store_query', { id, collection: 'big', limit: 1000 });
    assert.equal(newest.isError, false);
    assert.ok(newest.text.startsWith('{"cut":true,"more":true,"note":"The hub cut this answer short'),
      newest.text.slice(0, 300));
    const cut = JSON.parse(newest.text);
    assert.equal(cut.records.length, 8);
    assert.ok(cut.note.includes('it holds 8 records, and more match'), cut.note);
    assert.ok(cut.note.includes('A newest-first read cannot go on from here'), cut.note);

    const oldest = JSON.parse((await text(client, 'store_query', { id, collection: 'big', limit: 1000, order: 'asc' })).text);
    assert.equal(oldest.cut, true);
    const since = oldest.records.at(-1).ts;
    assert.equal(Number(oldest.note.match(/order "asc", since ([0-9.e+-]+), limit 1000;/)[1]), since, oldest.note);
    const rest = JSON.parse((await text(client, 'store_query', { id, collection: 'big', limit: 1000, order: 'asc', since })).text);
    assert.equal(rest.cut, undefined);
    assert.equal(rest.more, undefined);
    const ids = new Set([...oldest.records, ...rest.records].map((r) => r.id));
    assert.equal(ids.size, 9);

    // As many as asked for, with more beyond them.
    const two = JSON.parse((await text(client, 'store_query', { id, collection: 'big', limit: 2 })).text);
    assert.equal(two.cut, undefined);
    assert.equal(two.more, true);
    assert.ok(two.note.startsWith('This answer holds 2 records, as many as asked for, and more match'), two.note);

    const { tools } = await client.listTools();
    const limit = tools.find((tool) => tool.name === 'store_query').inputSchema.properties.limit;
    assert.deepEqual([limit.minimum, limit.maximum], [1, 1000]);
    assert.deepEqual(await text(client, 'store_query', { id, collection: 'big', limit: 1001 }), {
      text: 'Error: "limit" is 1001 — it takes a whole number of at most 1000', isError: true,
    });
    assert.deepEqual(await text(client, 'store_delete', { id, collection: 'big' }), {
      text: `Deleted 9 records from ${id}/big.`, isError: false,
    });
  });

  await check('register_action', async () => {
    // The schema leaves requiresConfirmation optional: leaving it out means false.
    const withoutConfirmation = await text(client, 'register_action', {
      widgetId: id, actionId: 'peek', capability: { type: 'launch-app', app: 'Calculator' },
    });
    assert.equal(withoutConfirmation.isError, false, withoutConfirmation.text);
    const { tools } = await client.listTools();
    const registration = tools.find((tool) => tool.name === 'register_action').inputSchema;
    assert.ok(!registration.required.includes('requiresConfirmation'));
    assert.deepEqual(await text(client, 'register_action', {
      widgetId: id, actionId: 'open', capability: { type: 'launch-app', app: 'Calculator' }, requiresConfirmation: false,
    }), {
      text: `Registered action 'open' on widget ${id}, pending approval. It won't fire until the user approves it `
        + 'on the computer (a prompt appears there). Once approved, the widget triggers it via '
        + 'window.DOVEL.trigger("open", {...}).',
      isError: false,
    });
  });

  await check('errors', async () => {
    assert.deepEqual(await text(client, 'Delete_widget', { id }), { text: 'Error: Unknown tool: Delete_widget', isError: true });
    const missing = await text(client, 'delete_widget', {});
    assert.equal(missing.isError, true);
    assert.ok(missing.text.startsWith('Error: '));
    const unknown = await text(client, 'set_active_widget', { id: 'no-such-widget' });
    assert.equal(unknown.isError, true);
    assert.ok(unknown.text.startsWith('Error: '), unknown.text);
  });

  await check('delete_widget', async () => {
    assert.deepEqual(await text(client, 'delete_widget', { id }), { text: `Deleted widget ${id}.`, isError: false });
    assert.deepEqual(JSON.parse((await text(client, 'list_widgets', {})).text), { widgets: [] });
  });

  await check('wrong token', async () => {
    const intruder = await connect({ DOVEL_URL: adminURL, DOVEL_TOKEN: 'wrong' });
    assert.deepEqual(await text(intruder, 'list_widgets', {}), {
      text: 'Error: unauthorized (401) — wrong/expired write token; is the Dovel app running?', isError: true,
    });
    await intruder.close();
  });

  await check('a token ending in a line break, as agent configurations often have it', async () => {
    const agent = await connect({ DOVEL_URL: adminURL, DOVEL_TOKEN: `${writeToken}\n` });
    assert.equal((await text(agent, 'list_widgets', {})).isError, false);
    await agent.close();
  });

  await check('a scheme in capitals, as schemes are case-insensitive', async () => {
    const agent = await connect({ DOVEL_URL: `HTTP://127.0.0.1:${adminPort}`, DOVEL_TOKEN: writeToken });
    assert.equal((await text(agent, 'list_widgets', {})).isError, false);
    await agent.close();
  });

  await check('start-up refuses what names no hub or would split a header', async () => {
    const start = (env) => spawnSync(join(bin, 'dovel-mcp'), [], {
      env: { PATH: process.env.PATH, ...sanitizerOptions(), ...env }, input: '', encoding: 'utf8',
    });
    const noScheme = start({ DOVEL_URL: 'localhost:8444', DOVEL_TOKEN: writeToken });
    assert.equal(noScheme.status, 1);
    const why = "the hub's address is http://HOST:PORT, with a port up to 65535 and nothing after it";
    assert.equal(noScheme.stderr, `dovel-mcp: invalid DOVEL_URL 'localhost:8444' — ${why}\n`);
    // A port past 65535 or a path is a slip, never another address to send the token to.
    for (const slip of ['http://127.0.0.1:84444', 'http://127.0.0.1:8444/admin']) {
      const refused = start({ DOVEL_URL: slip, DOVEL_TOKEN: writeToken });
      assert.equal(refused.status, 1);
      assert.equal(refused.stderr, `dovel-mcp: invalid DOVEL_URL '${slip}' — ${why}\n`);
    }
    const injected = start({ DOVEL_URL: adminURL, DOVEL_TOKEN: `${writeToken}\r\nX-Injected: 1` });
    assert.equal(injected.status, 1);
    assert.equal(injected.stderr, 'dovel-mcp: DOVEL_TOKEN holds a control character — set it to the write token alone\n');
  });

  await check('ping answered while calls wait on a silent hub', async () => {
    const held = [];
    const silent = createServer((socket) => held.push(socket));
    await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const waiting = await connect({ DOVEL_URL: `http://127.0.0.1:${silent.address().port}`, DOVEL_TOKEN: 'x' });
    try {
      const calls = Array.from({ length: 20 }, () => waiting.callTool({ name: 'list_widgets', arguments: {} })
        .catch((error) => error));
      // Every call slot is taken before the ping is sent.
      while (held.length < 16) await new Promise((resolve) => setTimeout(resolve, 20));
      assert.deepEqual(await waiting.ping(), {});
      assert.equal((await waiting.listTools()).tools.length, 16);
      // The silent hub goes away: every call ends, with an error answer.
      silent.close();
      for (const socket of held) socket.destroy();
      const answers = await Promise.all(calls);
      assert.equal(answers.filter((answer) => answer.isError === true).length, 20);
    } finally {
      await waiting.close();
    }
  });

  await check('hub not running', async () => {
    const lonely = await connect({ DOVEL_URL: 'http://127.0.0.1:9', DOVEL_TOKEN: 'x' });
    const answer = await text(lonely, 'pair_status', {});
    assert.equal(answer.isError, true);
    assert.ok(answer.text.startsWith('Error: '));
    assert.equal((await text(lonely, 'get_widget_guide', {})).isError, false);
    await lonely.close();
  });
} finally {
  await client.close();
  // The hub writes its files as it stops: the folder goes once it has exited.
  const exited = new Promise((resolve) => hub.once('exit', resolve));
  if (hub.exitCode === null && hub.signalCode === null) {
    hub.kill('SIGTERM');
    await exited;
  }
  rmSync(dir, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
