#!/usr/bin/python3
"""The playground in a real browser: the simulated controller in the page.

The playground's folder is served as static files on loopback; headless
Chromium (Selenium) opens it, acts on the page as a person would and checks
what the library sees through window.kivo. Every wait is for a condition, with
a bound; each test saves a screenshot.
"""
import argparse
import functools
import http.server
import os
import threading

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_test_support import PageTest, run

OPTIONS = None  # the command line: the playground's folder and where screenshots go


class StaticFolder:
    """The playground's folder behind a static file server on a free loopback port."""

    def __init__(self, folder):
        handler = functools.partial(Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


class PlaygroundTest(PageTest):
    module = None
    from_files = False  # opened from the file system instead of a server

    def setUp(self):
        self.files = StaticFolder(OPTIONS.playground)
        self.addCleanup(self.files.close)
        folder = "file://" + os.path.abspath(OPTIONS.playground) + "/" if self.from_files else self.files.url
        self.open_page(folder + "index.html?module=" + self.module)

    def kivo(self, script, *args):
        return self.driver.execute_script("return window.kivo." + script, *args)


class AnalogInputPlayground(PlaygroundTest):
    module = "6253a"

    def test_an_input_set_on_the_page_reads_back_through_kivo_call(self):
        field = self.signal("ai.3", "input.field")
        field.send_keys(Keys.CONTROL, "a", Keys.NULL, "2.5", Keys.ENTER)
        self.until(lambda d: self.kivo("get('ai.3')") == 2.5, "the page's change to reach the simulator")
        self.kivo("call('Init_6253A', 1)")
        self.kivo("call('Set_6253A_Channel_Gain_Mode', 1, 3, 0, 0)")
        self.assertAlmostEqual(self.kivo("call('Get_AD_FValue', 0)"), 2.5, delta=0.001)
        # The call box takes a chain as kivo call does and shows units.
        line = self.driver.find_element(By.ID, "call-line")
        line.send_keys("Get_AD_FValue 0 , Get_AD_FValue 0 1")
        line.send_keys(Keys.ENTER)
        output = self.driver.find_element(By.ID, "playground-output")
        # A chain with a wrong argument count runs nothing.
        self.until(lambda d: "takes 1 argument, 2 given" in output.text, "the call box's refusal")
        self.assertNotIn("Get_AD_FValue(0) =", output.text)
        line.send_keys(Keys.CONTROL, "a", Keys.NULL, "Get_AD_FValue 0", Keys.ENTER)
        self.until(lambda d: "Get_AD_FValue(0) = 2.49" in output.text or "Get_AD_FValue(0) = 2.50" in output.text,
                   "the value with its unit")
        self.assertIn(" V", output.text)
        # A function the library does not export is refused by name.
        with self.assertRaises(Exception) as refused:
            self.kivo("call('Get_AD_Value_Of_Nothing', 0)")
        self.assertIn("no function named", str(refused.exception))
        self.screenshot("playground_analog_input")


class MotionPlayground(PlaygroundTest):
    module = "6546"

    def test_the_motion_example_runs_in_the_page_and_its_path_ends_where_the_card_is(self):
        self.driver.find_element(By.CSS_SELECTOR, '.run-example[data-example="controller_motion"]').click()
        output = self.driver.find_element(By.ID, "playground-output")
        self.until(lambda d: "(exit status 0)" in output.text, "the example to end")
        self.assertIn("circle done", output.text)
        card = (self.kivo("get('motion.x.position')"), self.kivo("get('motion.y.position')"))
        end = self.driver.find_element(By.ID, "path-end")
        self.until(lambda d: int(end.get_attribute("data-points") or 0) > 100
                   and (int(end.get_attribute("data-x")), int(end.get_attribute("data-y"))) == card,
                   "the drawn path to end where the card is")
        self.screenshot("playground_motion_path")


class PlaygroundFromFiles(PlaygroundTest):
    module = "digital"
    from_files = True

    def test_the_page_opened_from_the_file_system_runs_its_controller(self):
        self.signal("di.5", "button").click()
        self.until(lambda d: self.kivo("get('di.5')") == 1, "the switch to reach the simulator")
        self.assertEqual(self.kivo("call('DI_32', 1)"), 1 << 5)


def keep(options):
    global OPTIONS
    OPTIONS = options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--playground", required=True)
    run(parser, keep)


if __name__ == "__main__":
    main()
